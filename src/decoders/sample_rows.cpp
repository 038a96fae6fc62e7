// A decoded row's samples turned into the road's pixels, the same way for every format that
// gives 8- or 16-bit samples: profile first, then alpha, rounded to 8 bits once at the end.

#include "colour.h"
#include "decoders.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

SampleRows::SampleRows(int width, int colour_samples, bool alpha, const ColourProfile* profile, int bits)
    : colour_samples_(std::size_t(colour_samples)), step_(colour_samples_ + (alpha ? 1 : 0)), alpha_(alpha),
      profile_(profile), bits_(bits), row_(std::size_t(width))
{
    if (profile_ != nullptr) {
        // Room for either width of sample.
        packed_.resize(alpha ? row_.size() * colour_samples_ : 0);
        rgb_.resize(row_.size() * 3);
    }
}

const Pixel* SampleRows::convert(const void* samples)
{
    if (bits_ == 16) {
        return convert_samples(static_cast<const std::uint16_t*>(samples));
    }
    return convert_samples(static_cast<const unsigned char*>(samples));
}

template <typename Sample>
const Pixel* SampleRows::convert_samples(const Sample* samples)
{
    constexpr bool wide = std::is_same_v<Sample, std::uint16_t>;
    const Sample* colour = samples;
    std::size_t colour_step = step_, colours = colour_samples_;
    if (profile_ != nullptr) {
        // The colours alone through the profile; the alpha stays where it is.
        const Sample* packed = samples;
        if (alpha_) {
            auto* into = reinterpret_cast<Sample*>(packed_.data());
            for (std::size_t x = 0; x < row_.size(); ++x) {
                std::copy_n(samples + x * step_, colour_samples_, into + x * colour_samples_);
            }
            packed = into;
        }
        profile_->to_srgb(packed, rgb_.data(), row_.size());
        colour = reinterpret_cast<const Sample*>(rgb_.data());
        colour_step = colours = 3;
    }
    // A grey sample is all three colours.
    const std::size_t green = colours == 3 ? 1 : 0, blue = colours == 3 ? 2 : 0;
    if (!wide && !alpha_) {
        for (std::size_t x = 0; x < row_.size(); ++x, colour += colour_step) {
            row_[x] = Pixel(colour[0]) << 16 | Pixel(colour[green]) << 8 | Pixel(colour[blue]);
        }
        return row_.data();
    }
    for (std::size_t x = 0; x < row_.size(); ++x, colour += colour_step) {
        if constexpr (wide) {
            // colour x alpha / 65535, then to 8 bits, in one rounding.
            const std::uint64_t a = alpha_ ? samples[x * step_ + step_ - 1] : 65535;
            const auto narrow = [&](std::uint64_t c) {
                return Pixel((c * a * 255 + 65535ull * 65535 / 2) / (65535ull * 65535));
            };
            row_[x] = narrow(colour[0]) << 16 | narrow(colour[green]) << 8 | narrow(colour[blue]);
        } else {
            const unsigned a = samples[x * step_ + step_ - 1];
            row_[x] = Pixel(over_black(colour[0], a)) << 16 | Pixel(over_black(colour[green], a)) << 8 |
                      Pixel(over_black(colour[blue], a));
        }
    }
    return row_.data();
}
