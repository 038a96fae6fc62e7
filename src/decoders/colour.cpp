// Colour profiles, embedded or described, through Little CMS: each is turned into one
// transform to sRGB, made once per picture and run a row at a time.

#include "colour.h"

#include <cmath>
#include <lcms2.h>

namespace {

// Little CMS says why a profile is refused through this; the profile is then ignored, and
// nothing is printed.
void keep_quiet(cmsContext, cmsUInt32Number, const char*)
{
}

cmsUInt32Number format_of(ColourProfile::Samples samples, int bits)
{
    const bool wide = bits == 16;
    switch (samples) {
    case ColourProfile::Samples::grey:
        return wide ? TYPE_GRAY_16 : TYPE_GRAY_8;
    case ColourProfile::Samples::cmyk:
        return wide ? TYPE_CMYK_16 : TYPE_CMYK_8;
    case ColourProfile::Samples::inverted_cmyk:
        return wide ? TYPE_CMYK_16_REV : TYPE_CMYK_8_REV;
    case ColourProfile::Samples::rgb:
        break;
    }
    return wide ? TYPE_RGB_16 : TYPE_RGB_8;
}

cmsColorSpaceSignature space_of(ColourProfile::Samples samples)
{
    switch (samples) {
    case ColourProfile::Samples::grey:
        return cmsSigGrayData;
    case ColourProfile::Samples::cmyk:
    case ColourProfile::Samples::inverted_cmyk:
        return cmsSigCmykData;
    case ColourProfile::Samples::rgb:
        break;
    }
    return cmsSigRgbData;
}

// The transform from the picture's profile, which it closes, to sRGB; nullptr where the
// profile is made for other samples.
cmsHTRANSFORM to_srgb_from(cmsHPROFILE picture, ColourProfile::Samples samples, int bits)
{
    cmsHTRANSFORM transform = nullptr;
    if (cmsGetColorSpace(picture) == space_of(samples)) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        // A press profile's tables are taken as they are: Little CMS's own grid over four inks
        // puts colours where the inks change fast (deep reds and browns) up to 12 levels off.
        const bool inks = samples == ColourProfile::Samples::cmyk || samples == ColourProfile::Samples::inverted_cmyk;
        transform =
            cmsCreateTransform(picture, format_of(samples, bits), srgb, bits == 16 ? TYPE_RGB_16 : TYPE_RGB_8,
                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE | (inks ? cmsFLAGS_NOOPTIMIZE : 0));
        cmsCloseProfile(srgb);
    }
    cmsCloseProfile(picture);
    return transform;
}

} // namespace

const ColourProfile::Chromaticities ColourProfile::SRGB = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};

std::unique_ptr<ColourProfile> ColourProfile::from_icc(const unsigned char* icc, std::size_t size, Samples samples,
                                                       int bits)
{
    cmsSetLogErrorHandler(keep_quiet);
    if (icc == nullptr || size == 0 || size > 0xFFFFFFFFu) {
        return nullptr;
    }
    cmsHPROFILE embedded = cmsOpenProfileFromMem(icc, cmsUInt32Number(size));
    cmsHTRANSFORM transform = embedded == nullptr ? nullptr : to_srgb_from(embedded, samples, bits);
    if (transform == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<ColourProfile>(new ColourProfile(transform, samples, bits));
}

std::unique_ptr<ColourProfile> ColourProfile::from_gamma(double file_gamma, const Chromaticities* chromaticities,
                                                         int bits)
{
    cmsSetLogErrorHandler(keep_quiet);
    if (file_gamma <= 0) {
        return nullptr;
    }
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.0 / file_gamma);
    const Chromaticities& c = chromaticities != nullptr ? *chromaticities : SRGB;
    std::unique_ptr<ColourProfile> profile = curve == nullptr ? nullptr : from_curve(curve, c, bits);
    if (profile != nullptr && bits == 8 && same(c, SRGB)) {
        // Its primaries are sRGB's, so each sample's new value depends on it alone: the
        // transform's answer for every 8-bit grey is the whole of it, looked up in place of
        // running the transform on every pixel.
        unsigned char greys[256 * 3], out[256 * 3];
        for (int v = 0; v < 256; ++v) {
            greys[v * 3] = greys[v * 3 + 1] = greys[v * 3 + 2] = static_cast<unsigned char>(v);
        }
        profile->to_srgb(greys, out, 256);
        profile->curve_.resize(256);
        for (int v = 0; v < 256; ++v) {
            profile->curve_[std::size_t(v)] = out[v * 3 + 1];
        }
    }
    return profile;
}

bool ColourProfile::same(const Chromaticities& a, const Chromaticities& b)
{
    // A PNG stores them in units of 1/100000.
    const double pairs[8][2] = {{a.white_x, b.white_x}, {a.white_y, b.white_y}, {a.red_x, b.red_x},
                                {a.red_y, b.red_y},     {a.green_x, b.green_x}, {a.green_y, b.green_y},
                                {a.blue_x, b.blue_x},   {a.blue_y, b.blue_y}};
    for (const auto& pair : pairs) {
        if (std::fabs(pair[0] - pair[1]) > 0.5e-5) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<ColourProfile> ColourProfile::from_signal(int primaries, int transfer)
{
    cmsSetLogErrorHandler(keep_quiet);
    Chromaticities c = SRGB; // BT.709's primaries are sRGB's; an unknown code is taken for them
    switch (primaries) {
    case 9: // BT.2020
        c = {0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046};
        break;
    case 11: // DCI-P3
        c = {0.314, 0.351, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
        break;
    case 12: // Display P3, as phones take photos in
        c = {0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
        break;
    default:
        break;
    }
    if (transfer == 16 || transfer == 18) { // PQ (SMPTE ST 2084), HLG (ARIB STD-B67)
        std::unique_ptr<ColourProfile> profile(new ColourProfile(nullptr, Samples::rgb, 16));
        profile->hdr_ = std::make_unique<HdrSignal>(
            transfer == 16 ? HdrSignal::Transfer::pq : HdrSignal::Transfer::hlg,
            HdrSignal::Primaries{c.white_x, c.white_y, c.red_x, c.red_y, c.green_x, c.green_y, c.blue_x, c.blue_y});
        return profile;
    }
    if (same(c, SRGB)) {
        return nullptr;
    }
    // sRGB's curve: the parametric curve of IEC 61966-2-1.
    const double parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, parameters);
    return curve == nullptr ? nullptr : from_curve(curve, c, 8);
}

std::unique_ptr<ColourProfile> ColourProfile::from_curve(void* tone_curve, const Chromaticities& c, int bits)
{
    auto* curve = static_cast<cmsToneCurve*>(tone_curve);
    const cmsCIExyY white{c.white_x, c.white_y, 1.0};
    const cmsCIExyYTRIPLE primaries{{c.red_x, c.red_y, 1.0}, {c.green_x, c.green_y, 1.0}, {c.blue_x, c.blue_y, 1.0}};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE described = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsHTRANSFORM transform = described == nullptr ? nullptr : to_srgb_from(described, Samples::rgb, bits);
    if (transform == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<ColourProfile>(new ColourProfile(transform, Samples::rgb, bits));
}

ColourProfile::~ColourProfile()
{
    if (transform_ != nullptr) {
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
    }
}

void ColourProfile::to_srgb(const void* in, void* rgb, std::size_t count) const
{
    if (hdr_ != nullptr) {
        hdr_->to_srgb(static_cast<const std::uint16_t*>(in), static_cast<std::uint16_t*>(rgb), count);
        return;
    }
    if (!curve_.empty()) {
        const auto* samples = static_cast<const unsigned char*>(in);
        auto* out = static_cast<unsigned char*>(rgb);
        for (std::size_t i = 0; i < count * 3; ++i) {
            out[i] = curve_[samples[i]];
        }
        return;
    }
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), in, rgb, cmsUInt32Number(count));
}
