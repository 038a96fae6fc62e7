// Colour profiles, embedded or described, through Little CMS: each is turned into one
// transform to sRGB, made once per picture and run a row at a time.

#include "colour.h"

#include <lcms2.h>

namespace {

// Little CMS says why a profile is refused through this; the profile is then ignored, and
// nothing is printed.
void keep_quiet(cmsContext, cmsUInt32Number, const char*)
{
}

cmsUInt32Number format_of(ColourProfile::Samples samples)
{
    switch (samples) {
    case ColourProfile::Samples::grey:
        return TYPE_GRAY_8;
    case ColourProfile::Samples::cmyk:
        return TYPE_CMYK_8;
    case ColourProfile::Samples::inverted_cmyk:
        return TYPE_CMYK_8_REV;
    case ColourProfile::Samples::rgb:
        break;
    }
    return TYPE_RGB_8;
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
cmsHTRANSFORM to_srgb_from(cmsHPROFILE picture, ColourProfile::Samples samples)
{
    cmsHTRANSFORM transform = nullptr;
    if (cmsGetColorSpace(picture) == space_of(samples)) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        transform = cmsCreateTransform(picture, format_of(samples), srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOCACHE);
        cmsCloseProfile(srgb);
    }
    cmsCloseProfile(picture);
    return transform;
}

} // namespace

std::unique_ptr<ColourProfile> ColourProfile::from_icc(const unsigned char* icc, std::size_t size, Samples samples)
{
    cmsSetLogErrorHandler(keep_quiet);
    if (icc == nullptr || size == 0 || size > 0xFFFFFFFFu) {
        return nullptr;
    }
    cmsHPROFILE embedded = cmsOpenProfileFromMem(icc, cmsUInt32Number(size));
    cmsHTRANSFORM transform = embedded == nullptr ? nullptr : to_srgb_from(embedded, samples);
    if (transform == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<ColourProfile>(new ColourProfile(transform, samples));
}

std::unique_ptr<ColourProfile> ColourProfile::from_gamma(double file_gamma, const Chromaticities* chromaticities)
{
    cmsSetLogErrorHandler(keep_quiet);
    // sRGB's white and primaries where none are given.
    Chromaticities c = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
    if (chromaticities != nullptr) {
        c = *chromaticities;
    }
    const cmsCIExyY white{c.white_x, c.white_y, 1.0};
    const cmsCIExyYTRIPLE primaries{{c.red_x, c.red_y, 1.0}, {c.green_x, c.green_y, 1.0}, {c.blue_x, c.blue_y, 1.0}};
    cmsToneCurve* curve = file_gamma > 0 ? cmsBuildGamma(nullptr, 1.0 / file_gamma) : nullptr;
    cmsHPROFILE described = nullptr;
    if (curve != nullptr) {
        cmsToneCurve* curves[3] = {curve, curve, curve};
        described = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsFreeToneCurve(curve);
    }
    cmsHTRANSFORM transform = described == nullptr ? nullptr : to_srgb_from(described, Samples::rgb);
    if (transform == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<ColourProfile>(new ColourProfile(transform, Samples::rgb));
}

ColourProfile::~ColourProfile()
{
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void ColourProfile::to_srgb(const unsigned char* in, unsigned char* rgb, std::size_t count) const
{
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), in, rgb, cmsUInt32Number(count));
}
