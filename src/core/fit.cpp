// Fitting a picture of any size to the window: turned upright, scaled by the one factor that
// covers 500 x 300, the overflow cut evenly from both sides. All in integers, so the same
// pixels give the same bytes on every machine.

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
    const std::int64_t overflow = scaled - out;
    // Upright, the odd pixel of an odd overflow is cut from the right or the bottom.
    const std::int64_t crop = reversed ? overflow - overflow / 2 : overflow / 2;
    return {source, scaled, crop, out};
}

} // namespace

bool fit_reduces(int width, int height, int orientation)
{
    return width > window_across(orientation) && height > window_down(orientation);
}

int largest_reduction(int width, int height, int orientation)
{
    // A decoder shrinks a side of n pixels to n / reduction, rounded up.
    const auto covers = [&](int by) {
        return (width + by - 1) / by >= window_across(orientation) &&
               (height + by - 1) / by >= window_down(orientation);
    };
    int reduction = 1;
    while (reduction < 8 && covers(reduction * 2)) {
        reduction *= 2;
    }
    return reduction;
}

FitTaps::FitTaps(const FitAxis& axis)
{
    const std::int64_t n = axis.source, scaled = axis.scaled;
    start.reserve(std::size_t(axis.out) + 1);
    for (std::int64_t j = 0; j < axis.out; ++j) {
        start.push_back(taps.size());
        const std::int64_t k = j + axis.crop; // the output pixel's place in the whole scaled picture
        if (scaled <= n) {
            // Reducing: in units of 1/scaled of a source pixel, output pixel k spans
            // [k * n, (k + 1) * n) and source pixel p spans [p * scaled, (p + 1) * scaled).
            total = std::uint64_t(n);
            const std::int64_t low = k * n, high = low + n;
            for (std::int64_t p = low / scaled; p * scaled < high; ++p) {
                const std::int64_t covered = std::min(high, (p + 1) * scaled) - std::max(low, p * scaled);
                taps.push_back({int(p), std::uint32_t(covered)});
            }
        } else {
            // Enlarging: the output pixel's centre, in units of 1/(2 * scaled) of a source pixel
            // from the first source pixel's centre, between the two nearest; held at the edges.
            total = std::uint64_t(2 * scaled);
            const std::int64_t centre = (2 * k + 1) * n - scaled;
            if (centre <= 0) {
                taps.push_back({0, std::uint32_t(total)});
            } else if (centre >= (n - 1) * 2 * scaled) {
                taps.push_back({int(n - 1), std::uint32_t(total)});
            } else {
                const std::int64_t p = centre / (2 * scaled), beyond = centre % (2 * scaled);
                taps.push_back({int(p), std::uint32_t(2 * scaled - beyond)});
                if (beyond != 0) {
                    taps.push_back({int(p + 1), std::uint32_t(beyond)});
                }
            }
        }
    }
    start.push_back(taps.size());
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
    while (first_open_ < rows && down_.end(first_open_)[-1].source < p) {
        ++first_open_;
    }
    if (first_open_ == rows || down_.begin(first_open_)->source > p) {
        return; // cut off above or below, or between the rows an enlargement reads
    }
    sum_across(row);
    const std::size_t width = row_sums_.size();
    for (std::size_t j = first_open_; j < rows && down_.begin(j)->source <= p; ++j) {
        const std::uint64_t weight =
            std::find_if(down_.begin(j), down_.end(j), [p](FitTaps::Tap tap) { return tap.source == p; })->weight;
        std::uint64_t* sums = sums_.data() + j * width;
        for (std::size_t i = 0; i < width; ++i) {
            sums[i] += weight * row_sums_[i];
        }
        if (down_.end(j)[-1].source == p) {
            write_row(j);
        }
    }
}

// Every output pixel of the row, each channel the sum of its source pixels times their weights.
void PictureFit::sum_across(const Pixel* row)
{
    for (std::size_t i = 0; i < across_.outputs(); ++i) {
        std::uint64_t red = 0, green = 0, blue = 0;
        for (const FitTaps::Tap* tap = across_.begin(i); tap != across_.end(i); ++tap) {
            const Pixel pixel = row[tap->source];
            red += std::uint64_t(tap->weight) * (pixel >> 16 & 0xFF);
            green += std::uint64_t(tap->weight) * (pixel >> 8 & 0xFF);
            blue += std::uint64_t(tap->weight) * (pixel & 0xFF);
        }
        row_sums_[i * 3] = red;
        row_sums_[i * 3 + 1] = green;
        row_sums_[i * 3 + 2] = blue;
    }
}

// A finished output row, each channel rounded to the nearest of its weighted average, into
// its upright place in the window.
void PictureFit::write_row(std::size_t j)
{
    const Layout layout = LAYOUTS[orientation_];
    const std::uint64_t total = across_.total * down_.total;
    const std::uint64_t* sums = sums_.data() + j * row_sums_.size();
    for (std::size_t i = 0; i < across_.outputs(); ++i) {
        const auto channel = [&](std::size_t k) { return Pixel((sums[i * 3 + k] + total / 2) / total); };
        fitted_[std::size_t(layout.origin + int(i) * layout.across + int(j) * layout.down)] =
            channel(0) << 16 | channel(1) << 8 | channel(2);
    }
}
