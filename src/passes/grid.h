// The grid the water and the frame share, the pixel word and the reading of channel masks:
// all that the passes' paths need, beneath everything else.
#pragma once

#include <bit>
#include <cstdint>

// One cell per pixel, row-major: cell (r, c) is index r * GRID_WIDTH + c, row 0 at the top.
constexpr int GRID_WIDTH = 500;
constexpr int GRID_HEIGHT = 300;
constexpr int GRID_CELLS = GRID_WIDTH * GRID_HEIGHT;
static_assert(GRID_CELLS == 150000);

// The wave step writes rows 2-297 and columns 2-497; the two cells outside on every side
// stay 0 for the whole run, so waves reflect off a still edge.
constexpr int WATER_FIRST_ROW = 2;
constexpr int WATER_LAST_ROW = GRID_HEIGHT - 3;
constexpr int WATER_FIRST_COLUMN = 2;
constexpr int WATER_LAST_COLUMN = GRID_WIDTH - 3;
static_assert(WATER_LAST_ROW - WATER_FIRST_ROW + 1 == 296);
static_assert(WATER_LAST_COLUMN - WATER_FIRST_COLUMN + 1 == 31 * 16); // whole vectors of 8 or 16

// The shaded frame draws everything but the outermost row and column on each side.
constexpr int DRAWN_FIRST_ROW = 1;
constexpr int DRAWN_LAST_ROW = GRID_HEIGHT - 2;
constexpr int DRAWN_FIRST_COLUMN = 1;
constexpr int DRAWN_LAST_COLUMN = GRID_WIDTH - 2;
static_assert(DRAWN_LAST_COLUMN - DRAWN_FIRST_COLUMN + 1 == 498);

// A drawn channel is at most this bright, so full white still shows a ripple's crest.
constexpr int BRIGHTEST = 254;

// A colour as 0x00RRGGBB: red in bits 16-23, green in 8-15, blue in 0-7, the top byte zero.
using Pixel = std::uint32_t;
constexpr Pixel RED_MASK = 0x00FF0000;
constexpr Pixel GREEN_MASK = 0x0000FF00;
constexpr Pixel BLUE_MASK = 0x000000FF;

// Whether a channel mask is one run of set bits, as every layout a writer makes has it.
constexpr bool one_run_mask(std::uint32_t mask)
{
    const std::uint32_t run = mask == 0 ? 0 : mask >> std::countr_zero(mask);
    return mask != 0 && (run & (run + 1)) == 0;
}

// A channel value of from bits as one of to bits, its bits repeated from the top down, so
// none stays none and all stays all: a 5-bit 31 is an 8-bit 255, an 8-bit 255 a 10-bit 1023,
// and a 10-bit channel's 8-bit value is its top 8 bits.
constexpr std::uint32_t repeat_bits(std::uint32_t value, int from, int to)
{
    std::uint64_t repeated = 0;
    int filled = 0;
    for (; filled < to; filled += from) {
        repeated = repeated << from | value;
    }
    return std::uint32_t(repeated >> (filled - to));
}

// Whether a channel mask of a 32-bit layout is one whole byte (of any of the four), the
// layouts that are read or written by moving bytes alone.
constexpr bool whole_byte_mask(std::uint32_t mask)
{
    return std::popcount(mask) == 8 && std::countr_zero(mask) % 8 == 0;
}
