// Fitting a picture of any size to the window: turned upright, filtered (Lanczos-3) to the one
// scale that covers 500 x 300, the overflow cut evenly from both sides. All in integers, so the
// same pixels give the same bytes on every machine.

#include "fit.h"
#include "ripples.h"

#include <algorithm>

constexpr Pixel COLOUR_BITS = RED_MASK | GREEN_MASK | BLUE_MASK;

namespace {

// Where a pixel stored at column x, row y lands upright: origin + x * across + y * down, for
// each EXIF orientation.
struct Layout {
    int origin, across, down;
};
constexpr int LAST_CELL = GRID_CELLS - 1;
constexpr int LAST_ROW_START = GRID_CELLS - GRID_WIDTH;
constexpr Layout LAYOUTS[9] = {
    {0, 1, GRID_WIDTH},               // 0: not an orientation, never used
    {0, 1, GRID_WIDTH},               // 1: as stored
    {GRID_WIDTH - 1, -1, GRID_WIDTH}, // 2: mirrored
    {LAST_CELL, -1, -GRID_WIDTH},     // 3: turned half round
    {LAST_ROW_START, 1, -GRID_WIDTH}, // 4: upside down
    {0, GRID_WIDTH, 1},               // 5: mirrored along the diagonal
    {GRID_WIDTH - 1, GRID_WIDTH, -1}, // 6: stored a quarter anticlockwise, turned back clockwise
    {LAST_CELL, -GRID_WIDTH, -1},     // 7: mirrored along the other diagonal
    {LAST_ROW_START, -GRID_WIDTH, 1}, // 8: stored a quarter clockwise, turned back anticlockwise
};

bool turned(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

// The orientation itself when it is one of EXIF's 1 to 8, else 1.
int valid_orientation(int orientation)
{
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// The window's sides as the stored picture sees them.
int window_across(int orientation)
{
    return turned(orientation) ? GRID_HEIGHT : GRID_WIDTH;
}

int window_down(int orientation)
{
    return turned(orientation) ? GRID_WIDTH : GRID_HEIGHT;
}

// An axis's scale: the picture's other side and the window's other side decide it. reversed
// says the axis runs from the right or the bottom once upright.
FitAxis plan_axis(int source, int other_source, int out, int other_out, bool reversed)
{
    // The axis that fits exactly is the one the picture is relatively shortest along; the other
    // is scaled by the same factor, rounded to whole pixels, and cut.
    const std::int64_t n = source, other = other_source;
    std::int64_t scaled = out;
    if (n * other_out > other * out) {
        scaled = (2 * n * other_out + other) / (2 * other);
    }
    // Upright, the odd pixel of an odd overflow is cut from the right or the bottom.
    return {source, scaled, (scaled - out) / 2, out, reversed};
}

} // namespace

int largest_reduction(int width, int height, int orientation)
{
    // A decoder shrinks a side of n pixels to n / reduction, rounded up.
    const auto covers = [&](int by) {
        return (width + by - 1) / by >= 2 * window_across(orientation) &&
               (height + by - 1) / by >= 2 * window_down(orientation);
    };
    int reduction = 1;
    while (reduction < 8 && covers(reduction * 2)) {
        reduction *= 2;
    }
    return reduction;
}

namespace {

// Fixed point with 30 fraction bits, for the filter's weights: integers only, so every machine
// computes the same weights.
constexpr std::int64_t ONE = std::int64_t(1) << 30;
constexpr std::int64_t PI = 3373259426; // pi, to the nearest 1/2^30

std::int64_t times(std::int64_t a, std::int64_t b)
{
    return a * b >> 30;
}

// sin(a) / a for 0 <= a <= pi / 2, by its series.
std::int64_t sin_over(std::int64_t a)
{
    const std::int64_t a2 = times(a, a);
    std::int64_t s = ONE;
    for (const std::int64_t n : {156, 110, 72, 42, 20, 6}) { // (2i)(2i + 1), from the last term
        s = ONE - times(a2, s) / n;
    }
    return s;
}

// sinc(y) = sin(pi y) / (pi y), y given with 28 fraction bits and |y| at most 3.
std::int64_t sinc(std::int64_t y)
{
    y = y < 0 ? -y : y;
    constexpr std::int64_t HALF = std::int64_t(1) << 27, WHOLE = std::int64_t(1) << 28;
    if (y <= HALF) {
        return sin_over(PI * y >> 28);
    }
    // sin(pi y) from the nearest half turn below: sin(pi (m + f)) = (-1)^m sin(pi f).
    const std::int64_t m = y / WHOLE, f = y % WHOLE;
    const std::int64_t g = f <= HALF ? f : WHOLE - f; // sin(pi f) = sin(pi (1 - f))
    const std::int64_t angle = PI * g >> 28;
    const std::int64_t sine = times(angle, sin_over(angle));
    const std::int64_t signed_sine = m % 2 == 0 ? sine : -sine;
    return signed_sine * ONE / (PI * y >> 28);
}

} // namespace

// Lanczos-3: sinc(x) sinc(x / 3) for |x| < 3, in units of 1/2^30; x with 28 fraction bits.
std::int64_t lanczos3(std::int64_t x)
{
    constexpr std::int64_t THREE = std::int64_t(3) << 28;
    if (x <= -THREE || x >= THREE) {
        return 0;
    }
    return times(sinc(x), sinc(x / 3));
}

FitTaps::FitTaps(const FitAxis& axis)
{
    const std::int64_t n = axis.source, scaled = axis.scaled;
    // The filter spans three output pixels each side when reducing, three source pixels when
    // enlarging: its argument is the distance from the output pixel's centre in those units,
    // num / den with num = (2p + 1) scaled - (2k + 1) n for source pixel p, output pixel k, both
    // counted upright, so that a mirrored picture gives the mirror image of the same weights.
    const std::int64_t den = scaled < n ? 2 * n : 2 * scaled;
    total = std::int64_t(1) << 14;
    start.reserve(std::size_t(axis.out) + 1);
    std::vector<std::int64_t> raw; // one output pixel's weights, upright, from source pixel from on
    for (std::int64_t j = 0; j < axis.out; ++j) {
        start.push_back(weights.size());
        // The output pixel's place in the whole scaled picture, upright.
        const std::int64_t k = (axis.reversed ? axis.out - 1 - j : j) + axis.crop;
        const std::int64_t centre = (2 * k + 1) * n;
        // Source pixels with |num| < 3 den, then held at the edges: a pixel past one is its edge's.
        const std::int64_t below = centre - 3 * den, above = centre + 3 * den; // never negative above
        const std::int64_t lowest = below / (2 * scaled) - (below < 0 ? 2 : 1), highest = above / (2 * scaled) + 1;
        raw.clear();
        int from = 0;
        std::int64_t sum = 0;
        for (std::int64_t p = lowest; p <= highest; ++p) {
            const std::int64_t num = (2 * p + 1) * scaled - centre;
            if (num <= -3 * den || num >= 3 * den) {
                continue; // outside the filter; those inside are kept even where their weight is 0, so
                          // each output pixel's sources run on from the last one's
            }
            const std::int64_t weight = lanczos3(num * (std::int64_t(1) << 28) / den);
            const int source = int(std::clamp<std::int64_t>(p, 0, n - 1));
            if (raw.empty()) {
                from = source;
            }
            if (source < from + int(raw.size())) {
                raw.back() += weight; // held at the last pixel
            } else {
                raw.push_back(weight);
            }
            sum += weight;
        }
        // Scaled to add up to total exactly, what rounding leaves given to the largest.
        const std::size_t begin = weights.size();
        std::int32_t given = 0;
        std::size_t largest = begin;
        for (const std::int64_t w : raw) {
            weights.push_back(std::int32_t((w * total + (w >= 0 ? sum / 2 : -sum / 2)) / sum));
            given += weights.back();
            if (weights.back() > weights[largest]) {
                largest = weights.size() - 1;
            }
        }
        weights[largest] += std::int32_t(total) - given;
        // Stored order: a mirrored axis reads its run backwards.
        if (axis.reversed) {
            std::reverse(weights.begin() + std::ptrdiff_t(begin), weights.end());
            first.push_back(int(n) - from - int(raw.size()));
        } else {
            first.push_back(from);
        }
    }
    start.push_back(weights.size());
}

PictureFit::PictureFit(int width, int height, int orientation)
    : height_(height), orientation_(valid_orientation(orientation)),
      across_(plan_axis(width, height, window_across(orientation_), window_down(orientation_),
                        LAYOUTS[orientation_].across < 0)),
      down_(plan_axis(height, width, window_down(orientation_), window_across(orientation_),
                      LAYOUTS[orientation_].down < 0)),
      copied_(orientation_ == 1 && width == GRID_WIDTH && height == GRID_HEIGHT), fitted_(GRID_CELLS)
{
    if (!copied_) {
        channels_.resize(std::size_t(width) * 3);
        row_sums_.resize(across_.outputs() * 3);
        sums_.resize(row_sums_.size() * down_.outputs());
    }
}

void PictureFit::add_row(const Pixel* row)
{
    fit_row(row);
    if (next_row_ == height_) {
        std::copy(fitted_.begin(), fitted_.end(), background);
    }
}

void PictureFit::fit_row(const Pixel* row)
{
    const int p = next_row_++;
    if (copied_) {
        std::transform(row, row + GRID_WIDTH, fitted_.begin() + p * GRID_WIDTH,
                       [](Pixel w) { return w & COLOUR_BITS; });
        return;
    }
    // Output rows are finished in order, so those this row is part of begin at the first
    // unfinished one.
    const std::size_t rows = down_.outputs();
    while (first_open_ < rows && down_.last(first_open_) < p) {
        ++first_open_;
    }
    if (first_open_ == rows || down_.first[first_open_] > p) {
        return; // cut off above or below
    }
    sum_across(row);
    const std::size_t width = row_sums_.size();
    for (std::size_t j = first_open_; j < rows && down_.first[j] <= p; ++j) {
        const std::int64_t weight = down_.weights_of(j)[p - down_.first[j]];
        std::int64_t* sums = sums_.data() + j * width;
        for (std::size_t i = 0; i < width; ++i) {
            sums[i] += weight * row_sums_[i];
        }
        if (down_.last(j) == p) {
            write_row(j);
        }
    }
}

// Every output pixel of the row, each channel the sum of its run of source pixels times their
// weights: the channels are taken apart first, so each sum is over contiguous values. It fits
// in 32 bits: the weights' magnitudes add up to well under 2^16, times 255.
void PictureFit::sum_across(const Pixel* row)
{
    const std::size_t width = channels_.size() / 3;
    std::int32_t* red = channels_.data();
    std::int32_t* green = red + width;
    std::int32_t* blue = green + width;
    for (std::size_t x = 0; x < width; ++x) {
        red[x] = std::int32_t(row[x] >> 16 & 0xFF);
        green[x] = std::int32_t(row[x] >> 8 & 0xFF);
        blue[x] = std::int32_t(row[x] & 0xFF);
    }
    for (std::size_t i = 0; i < across_.outputs(); ++i) {
        const std::int32_t* weights = across_.weights_of(i);
        const std::size_t from = std::size_t(across_.first[i]), count = across_.count(i);
        std::int32_t r = 0, g = 0, b = 0;
        for (std::size_t t = 0; t < count; ++t) {
            r += weights[t] * red[from + t];
            g += weights[t] * green[from + t];
            b += weights[t] * blue[from + t];
        }
        row_sums_[i * 3] = r;
        row_sums_[i * 3 + 1] = g;
        row_sums_[i * 3 + 2] = b;
    }
}

// A finished output row, each channel rounded to the nearest of its weighted average and held
// within 0 to 255 (the filter's negative lobes overshoot at edges), into its upright place in
// the window.
void PictureFit::write_row(std::size_t j)
{
    const Layout layout = LAYOUTS[orientation_];
    const std::int64_t total = across_.total * down_.total;
    const std::int64_t* sums = sums_.data() + j * row_sums_.size();
    for (std::size_t i = 0; i < across_.outputs(); ++i) {
        const auto channel = [&](std::size_t k) {
            const std::int64_t half_up = sums[i * 3 + k] + total / 2;
            const std::int64_t rounded = half_up / total - (half_up % total < 0 ? 1 : 0); // floor, either sign
            return Pixel(std::clamp<std::int64_t>(rounded, 0, 255));
        };
        fitted_[std::size_t(layout.origin + int(i) * layout.across + int(j) * layout.down)] =
            channel(0) << 16 | channel(1) << 8 | channel(2);
    }
}
