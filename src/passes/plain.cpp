// Both per-frame passes one cell at a time, as plainly as their arithmetic: the path every
// other one must match bit for bit, and the one a CPU without SIMD runs.

#include "passes.h"

#include <algorithm>

// Heights are 16-bit and wrap: each sum is taken in int and narrowed to int16_t, which C++20
// defines as modulo 2^16. >> on a negative height is an arithmetic shift, rounding toward
// minus infinity.
void step_water_plain(const std::int16_t* current, std::int16_t* previous)
{
    for (int r = WATER_FIRST_ROW; r <= WATER_LAST_ROW; ++r) {
        const std::int16_t* __restrict above = current + (r - 1) * GRID_WIDTH;
        const std::int16_t* __restrict here = current + r * GRID_WIDTH;
        const std::int16_t* __restrict below = current + (r + 1) * GRID_WIDTH;
        std::int16_t* __restrict out = previous + r * GRID_WIDTH;
        for (int c = WATER_FIRST_COLUMN; c <= WATER_LAST_COLUMN; ++c) {
            const auto sum = static_cast<std::int16_t>(above[c] + below[c] + here[c - 1] + here[c + 1]);
            const auto wave = static_cast<std::int16_t>((sum >> 1) - out[c]);
            out[c] = static_cast<std::int16_t>(wave - (wave >> 5));
        }
    }
}

namespace {

Pixel shade_pixel(Pixel under, int shade)
{
    const int red = std::clamp(static_cast<int>(under >> 16 & 0xFF) + shade, 0, BRIGHTEST);
    const int green = std::clamp(static_cast<int>(under >> 8 & 0xFF) + shade, 0, BRIGHTEST);
    const int blue = std::clamp(static_cast<int>(under & 0xFF) + shade, 0, BRIGHTEST);
    return static_cast<Pixel>(red << 16 | green << 8 | blue);
}

} // namespace

void shade_frame_plain(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch)
{
    for (int r = DRAWN_FIRST_ROW; r <= DRAWN_LAST_ROW; ++r) {
        const std::int16_t* __restrict heights = field + r * GRID_WIDTH;
        const Pixel* __restrict under = picture + r * GRID_WIDTH;
        Pixel* __restrict out = reinterpret_cast<Pixel*>(static_cast<unsigned char*>(pixels) + r * pitch);
        // The slope to the right, in 16 bits, brightens or darkens all three channels alike.
        for (int c = DRAWN_FIRST_COLUMN; c <= DRAWN_LAST_COLUMN; ++c) {
            out[c] = shade_pixel(under[c], static_cast<std::int16_t>(heights[c] - heights[c + 1]));
        }
    }
}
