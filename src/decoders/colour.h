// A picture's colours turned into sRGB by the profile embedded in it (JPEG's APP2, PNG's iCCP
// and the like) or the one its PNG gAMA and cHRM chunks or its colour signal describe, through Little CMS, relative
// colorimetric, as browsers do.
#pragma once

#include "hdr_signal.h"

#include <cstddef>
#include <memory>
#include <vector>

class ColourProfile {
  public:
    // How the picture's samples are stored: 3, 1 or 4 bytes a pixel.
    enum class Samples { rgb, grey, cmyk, inverted_cmyk };

    // The profile of the given bytes for such samples, of 8 bits or 16 (in the machine's own
    // byte order), or nullptr where there is none to apply: a profile that cannot be read, or
    // one made for other samples, is ignored, as browsers do.
    static std::unique_ptr<ColourProfile> from_icc(const unsigned char* icc, std::size_t size, Samples samples,
                                                   int bits = 8);

    // A PNG's white and primaries, as CIE xy (its cHRM chunk).
    struct Chromaticities {
        double white_x, white_y, red_x, red_y, green_x, green_y, blue_x, blue_y;
    };
    // The RGB profile of a file gamma (gAMA: samples are light to that power) over the given
    // chromaticities, or sRGB's where there are none; nullptr where they make no profile.
    // Over sRGB's own chromaticities it is a curve on each sample alone, applied as a table to
    // 8-bit samples.
    static std::unique_ptr<ColourProfile> from_gamma(double file_gamma, const Chromaticities* chromaticities,
                                                     int bits = 8);
    // The profile of a colour signal (the ColourPrimaries and TransferCharacteristics codes of
    // ISO/IEC 23091-2, as HEIC's and AVIF's nclx give them): PQ and HLG tone-mapped, of 16-bit
    // samples; otherwise its primaries with sRGB's curve, or nullptr for sRGB's own primaries
    // and codes not known here.
    static std::unique_ptr<ColourProfile> from_signal(int primaries, int transfer);
    ~ColourProfile();
    ColourProfile(const ColourProfile&) = delete;
    ColourProfile& operator=(const ColourProfile&) = delete;

    Samples samples() const { return samples_; }
    int bits() const { return bits_; }
    // count pixels of samples into sRGB, three samples a pixel of the same bits as they came in.
    void to_srgb(const void* in, void* rgb, std::size_t count) const;

  private:
    static const Chromaticities SRGB;
    static bool same(const Chromaticities& a, const Chromaticities& b);
    // The RGB profile of the curve (a cmsToneCurve, which it frees) over the chromaticities.
    static std::unique_ptr<ColourProfile> from_curve(void* tone_curve, const Chromaticities& chromaticities, int bits);
    ColourProfile(void* transform, Samples samples, int bits) : transform_(transform), samples_(samples), bits_(bits) {}
    void* transform_; // Little CMS's, unless hdr_
    std::unique_ptr<const HdrSignal> hdr_;
    Samples samples_;
    int bits_;
    std::vector<unsigned char> curve_; // where not empty, what each 8-bit sample becomes
};
