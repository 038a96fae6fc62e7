// Embedded colour profiles, through Little CMS: each is turned into one transform to sRGB,
// made once per picture and run a row at a time.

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

} // namespace

std::unique_ptr<ColourProfile> ColourProfile::from_icc(const unsigned char* icc, std::size_t size, Samples samples)
{
    cmsSetLogErrorHandler(keep_quiet);
    if (icc == nullptr || size == 0 || size > 0xFFFFFFFFu) {
        return nullptr;
    }
    cmsHPROFILE embedded = cmsOpenProfileFromMem(icc, cmsUInt32Number(size));
    if (embedded == nullptr) {
        return nullptr;
    }
    cmsHTRANSFORM transform = nullptr;
    if (cmsGetColorSpace(embedded) == space_of(samples)) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        transform = cmsCreateTransform(embedded, format_of(samples), srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOCACHE);
        cmsCloseProfile(srgb);
    }
    cmsCloseProfile(embedded);
    if (transform == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<ColourProfile>(new ColourProfile(transform, samples));
}

ColourProfile::~ColourProfile()
{
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void ColourProfile::to_srgb(const unsigned char* in, unsigned char* rgb, std::size_t count) const
{
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), in, rgb, cmsUInt32Number(count));
}
