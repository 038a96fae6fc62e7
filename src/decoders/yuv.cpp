// YCbCr planes into the road's pixels, row by row, by the picture's own matrix and range, its
// chroma brought to full resolution by a 3-to-1 filter, then through its profile and alpha.

#include "yuv.h"

#include "colour.h"

#include <algorithm>

namespace {

constexpr int FRACTION_BITS = 20;
constexpr std::int64_t ONE = std::int64_t(1) << FRACTION_BITS;
constexpr int UPSAMPLED = 16; // upsampled chroma comes as 16 times its value

// Kr and Kb of a matrix, in 1/10000: the weights of red and blue in Y.
struct Weights {
    int red, blue;
};

Weights weights_of(int matrix)
{
    switch (matrix) {
    case 1:
        return {2126, 722}; // BT.709
    case 4:
        return {3000, 1100}; // FCC
    case 7:
        return {2120, 870}; // SMPTE 240M
    case 9:
    case 10:
        return {2627, 593}; // BT.2020
    default:
        return {2990, 1140}; // BT.601, also what an unspecified matrix is taken for
    }
}

std::int64_t rounded_ratio(std::int64_t numerator, std::int64_t denominator)
{
    return (numerator + denominator / 2) / denominator;
}

// A colour from fixed point (255 times its share of white, as upsampled, with half of an 8-bit
// level added to round it) to a sample.
template <typename Sample>
Sample to_sample(std::int64_t fixed)
{
    constexpr int SHIFT = FRACTION_BITS + 4;
    if constexpr (sizeof(Sample) == 2) {
        // 257 times the 8-bit scale, rounded at its own half level.
        const std::int64_t half = std::int64_t(1) << (SHIFT - 1);
        return Sample(std::clamp<std::int64_t>(((fixed - half) * 257 + half) >> SHIFT, 0, 65535));
    } else {
        return Sample(std::clamp<std::int64_t>(fixed >> SHIFT, 0, 255));
    }
}

} // namespace

YuvRows::YuvRows(const YuvPlanes& planes, const ColourProfile* profile)
    : planes_(planes), cb_(std::size_t(planes.width)), cr_(std::size_t(planes.width))
{
    const int depth = planes_.depth;
    const std::int64_t most = (std::int64_t(1) << depth) - 1;
    const std::int64_t unit = std::int64_t(1) << (depth - 8);
    const std::int64_t y_span = planes_.full_range ? most : 219 * unit;
    const std::int64_t chroma_span = planes_.full_range ? most : 224 * unit;
    y_offset_ = planes_.full_range ? 0 : int(16 * unit);
    chroma_offset_ = int(std::int64_t(1) << (depth - 1));
    y_scale_ = rounded_ratio(255 * ONE, y_span);
    identity_ = planes_.matrix == 0;
    ycgco_ = planes_.matrix == 8;
    if (identity_) {
        chroma_offset_ = y_offset_; // G, B and R, each ranged as Y is
        r_from_cr_ = b_from_cb_ = rounded_ratio(255 * ONE, y_span);
    } else if (ycgco_) {
        r_from_cr_ = b_from_cb_ = rounded_ratio(255 * ONE, chroma_span);
    } else {
        const Weights k = weights_of(planes_.matrix);
        const std::int64_t green = 10000 - k.red - k.blue;
        r_from_cr_ = rounded_ratio(255 * ONE * 2 * (10000 - k.red), 10000 * chroma_span);
        b_from_cb_ = rounded_ratio(255 * ONE * 2 * (10000 - k.blue), 10000 * chroma_span);
        g_from_cb_ = rounded_ratio(255 * ONE * 2 * k.blue * (10000 - k.blue), 10000 * green * chroma_span);
        g_from_cr_ = rounded_ratio(255 * ONE * 2 * k.red * (10000 - k.red), 10000 * green * chroma_span);
    }
    const bool alpha = planes_.alpha != nullptr && !planes_.premultiplied;
    const bool grey_profile = profile != nullptr && profile->samples() == ColourProfile::Samples::grey;
    const int colour_samples = planes_.grey && grey_profile ? 1 : 3;
    wide_ = profile != nullptr && profile->bits() == 16;
    // Room for a row of either width.
    samples_.resize(std::size_t(planes_.width) * std::size_t(colour_samples + (alpha ? 1 : 0)));
    rows_.emplace(planes_.width, colour_samples, alpha, profile, wide_ ? 16 : 8);
}

int YuvRows::sample(int plane, int x, int y) const
{
    const std::uint8_t* row = planes_.planes[plane] + std::ptrdiff_t(y) * planes_.strides[plane];
    return planes_.depth > 8 ? reinterpret_cast<const std::uint16_t*>(row)[x] : row[x];
}

void YuvRows::upsample(int plane, int y, std::vector<int>& out) const
{
    const int shift_x = planes_.chroma_shift_x, shift_y = planes_.chroma_shift_y;
    const int chroma_width = (planes_.width + shift_x) >> shift_x;
    const int chroma_height = (planes_.height + shift_y) >> shift_y;
    // The nearer chroma row, and the other one the pixel lies towards.
    const int near_row = y >> shift_y;
    const int far_row = shift_y == 0 ? near_row : std::clamp(near_row + ((y & 1) != 0 ? 1 : -1), 0, chroma_height - 1);
    for (int x = 0; x < planes_.width; ++x) {
        const int near_column = x >> shift_x;
        const int far_column =
            shift_x == 0 ? near_column : std::clamp(near_column + ((x & 1) != 0 ? 1 : -1), 0, chroma_width - 1);
        const int near = 3 * sample(plane, near_column, near_row) + sample(plane, far_column, near_row);
        const int far = 3 * sample(plane, near_column, far_row) + sample(plane, far_column, far_row);
        out[std::size_t(x)] = 3 * near + far;
    }
}

const Pixel* YuvRows::read_row()
{
    const int y = next_row_++;
    if (!planes_.grey) {
        upsample(1, y, cb_);
        upsample(2, y, cr_);
    }
    if (wide_) {
        fill_row(y, samples_.data());
    } else {
        fill_row(y, reinterpret_cast<unsigned char*>(samples_.data()));
    }
    return rows_->convert(samples_.data());
}

template <typename Sample>
void YuvRows::fill_row(int y, Sample* samples)
{
    const std::int64_t half = ONE * UPSAMPLED / 2;
    const std::int64_t chroma_zero = std::int64_t(chroma_offset_) * UPSAMPLED;
    const bool alpha = planes_.alpha != nullptr && !planes_.premultiplied;
    const std::size_t step = samples_.size() / std::size_t(planes_.width);
    const std::int64_t alpha_most = (std::int64_t(1) << planes_.alpha_depth) - 1;
    const std::int64_t sample_most = sizeof(Sample) == 2 ? 65535 : 255;
    for (int x = 0; x < planes_.width; ++x) {
        Sample* out = samples + std::size_t(x) * step;
        const std::int64_t luma = y_scale_ * (std::int64_t(sample(0, x, y)) - y_offset_) * UPSAMPLED + half;
        if (planes_.grey) {
            out[0] = to_sample<Sample>(luma);
            if (step >= 3) {
                out[1] = out[2] = out[0];
            }
        } else {
            const std::int64_t cb = cb_[std::size_t(x)] - chroma_zero, cr = cr_[std::size_t(x)] - chroma_zero;
            if (identity_) {
                out[0] = to_sample<Sample>(r_from_cr_ * cr + half);
                out[1] = to_sample<Sample>(luma);
                out[2] = to_sample<Sample>(b_from_cb_ * cb + half);
            } else if (ycgco_) {
                // Cb holds Cg and Cr holds Co.
                out[0] = to_sample<Sample>(luma + r_from_cr_ * (cr - cb));
                out[1] = to_sample<Sample>(luma + r_from_cr_ * cb);
                out[2] = to_sample<Sample>(luma - r_from_cr_ * (cb + cr));
            } else {
                out[0] = to_sample<Sample>(luma + r_from_cr_ * cr);
                out[1] = to_sample<Sample>(luma - g_from_cb_ * cb - g_from_cr_ * cr);
                out[2] = to_sample<Sample>(luma + b_from_cb_ * cb);
            }
        }
        if (alpha) {
            const std::uint8_t* row = planes_.alpha + std::ptrdiff_t(y) * planes_.alpha_stride;
            const std::int64_t a = planes_.alpha_depth > 8 ? reinterpret_cast<const std::uint16_t*>(row)[x] : row[x];
            out[step - 1] = Sample((a * 2 * sample_most + alpha_most) / (2 * alpha_most));
        }
    }
}
