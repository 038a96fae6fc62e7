// A decoded row's samples turned into the road's pixels, the same way for every format that
// gives 8-bit samples: profile first, then alpha.

#include "colour.h"
#include "decoders.h"

#include <algorithm>

SampleRows::SampleRows(int width, int colour_samples, bool alpha, const ColourProfile* profile)
    : colour_samples_(std::size_t(colour_samples)), step_(colour_samples_ + (alpha ? 1 : 0)), alpha_(alpha),
      profile_(profile), row_(std::size_t(width))
{
    if (profile_ != nullptr) {
        packed_.resize(alpha ? row_.size() * colour_samples_ : 0);
        rgb_.resize(row_.size() * 3);
    }
}

const Pixel* SampleRows::convert(const unsigned char* samples)
{
    const unsigned char* colour = samples;
    std::size_t colour_step = step_;
    if (profile_ != nullptr) {
        // The colours alone through the profile; the alpha stays where it is.
        const unsigned char* packed = samples;
        if (alpha_) {
            for (std::size_t x = 0; x < row_.size(); ++x) {
                std::copy_n(samples + x * step_, colour_samples_, packed_.data() + x * colour_samples_);
            }
            packed = packed_.data();
        }
        profile_->to_srgb(packed, rgb_.data(), row_.size());
        colour = rgb_.data();
        colour_step = 3;
    }
    if (!alpha_ && colour_step == 3) {
        for (std::size_t x = 0; x < row_.size(); ++x, colour += 3) {
            row_[x] = Pixel(colour[0]) << 16 | Pixel(colour[1]) << 8 | Pixel(colour[2]);
        }
        return row_.data();
    }
    for (std::size_t x = 0; x < row_.size(); ++x, colour += colour_step) {
        const unsigned a = alpha_ ? samples[x * step_ + step_ - 1] : 255;
        row_[x] = Pixel(over_black(colour[0], a)) << 16 | Pixel(over_black(colour[1], a)) << 8 |
                  Pixel(over_black(colour[2], a));
    }
    return row_.data();
}
