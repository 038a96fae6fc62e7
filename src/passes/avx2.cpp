// Both per-frame passes with AVX2, chosen at start-up where the CPU has it: 16 cells or 8
// pixels a vector. Built for plain x86-64; only these functions use AVX2 instructions.
// 16-bit lanes wrap and shift arithmetically exactly as heights do.

#include "passes.h"

#include <immintrin.h>

#define AVX2 __attribute__((target("avx2")))

namespace {

AVX2 __m256i load(const void* at)
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

AVX2 void store(void* at, __m256i value)
{
    _mm256_storeu_si256(static_cast<__m256i*>(at), value);
}

// The wave step (passes.h) of sixteen cells, from their four neighbours and their previous
// heights.
AVX2 __m256i wave(__m256i up, __m256i down, __m256i left, __m256i right, __m256i before)
{
    const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(up, down), _mm256_add_epi16(left, right));
    const __m256i rise = _mm256_sub_epi16(_mm256_srai_epi16(sum, 1), before);
    return _mm256_sub_epi16(rise, _mm256_srai_epi16(rise, 5));
}

// Rows are stepped in bands; each band is walked down in columns of 32 cells, so each row
// of current is loaded once for the cells below it, once for the cells above and once as
// their own row, and the right neighbours of the left half and the left neighbours of the
// right half are shifted out of the two halves instead of loaded again.
constexpr int BAND_ROWS = 8;
static_assert((WATER_LAST_ROW - WATER_FIRST_ROW + 1) % BAND_ROWS == 0);
constexpr int PAIRED_COLUMNS = 15 * 32; // then one column of 16 cells
static_assert(PAIRED_COLUMNS + 16 == WATER_LAST_COLUMN - WATER_FIRST_COLUMN + 1);

AVX2 void step_pair_column(const std::int16_t* current, std::int16_t* previous, int first_row, int c)
{
    const std::int16_t* top = current + (first_row - 1) * GRID_WIDTH + c;
    __m256i up_left = load(top);
    __m256i up_right = load(top + 16);
    __m256i here_left = load(top + GRID_WIDTH);
    __m256i here_right = load(top + GRID_WIDTH + 16);
    for (int r = first_row; r < first_row + BAND_ROWS; ++r) {
        const std::int16_t* here = current + r * GRID_WIDTH + c;
        std::int16_t* out = previous + r * GRID_WIDTH + c;
        const __m256i down_left = load(here + GRID_WIDTH);
        const __m256i down_right = load(here + GRID_WIDTH + 16);
        const __m256i middle = _mm256_permute2x128_si256(here_left, here_right, 0x21);
        const __m256i right_of_left = _mm256_alignr_epi8(middle, here_left, 2);
        const __m256i left_of_right = _mm256_alignr_epi8(here_right, middle, 14);
        store(out, wave(up_left, down_left, load(here - 1), right_of_left, load(out)));
        store(out + 16, wave(up_right, down_right, left_of_right, load(here + 17), load(out + 16)));
        up_left = here_left;
        up_right = here_right;
        here_left = down_left;
        here_right = down_right;
    }
}

AVX2 void step_single_column(const std::int16_t* current, std::int16_t* previous, int first_row, int c)
{
    const std::int16_t* top = current + (first_row - 1) * GRID_WIDTH + c;
    __m256i up = load(top);
    __m256i here_row = load(top + GRID_WIDTH);
    for (int r = first_row; r < first_row + BAND_ROWS; ++r) {
        const std::int16_t* here = current + r * GRID_WIDTH + c;
        std::int16_t* out = previous + r * GRID_WIDTH + c;
        const __m256i down = load(here + GRID_WIDTH);
        store(out, wave(up, down, load(here - 1), load(here + 1), load(out)));
        up = here_row;
        here_row = down;
    }
}

} // namespace

AVX2 void step_water_avx2(const std::int16_t* current, std::int16_t* previous)
{
    for (int r = WATER_FIRST_ROW; r <= WATER_LAST_ROW; r += BAND_ROWS) {
        for (int c = WATER_FIRST_COLUMN; c < WATER_FIRST_COLUMN + PAIRED_COLUMNS; c += 32) {
            step_pair_column(current, previous, r, c);
        }
        step_single_column(current, previous, r, WATER_FIRST_COLUMN + PAIRED_COLUMNS);
    }
}

namespace {

// Sixteen pixels from column c, as in the SSE2 path: up by the shade's positive part, down by
// its negative part, both saturated to a byte, then held at 254, which also clears the top
// byte. The byte shuffle spreads each pixel's two parts over its four bytes.
AVX2 void shade_sixteen(const std::int16_t* heights, const Pixel* under, Pixel* out, int c)
{
    const __m256i shade = _mm256_sub_epi16(load(heights + c), load(heights + c + 1));
    // Per 128-bit lane: eight positive parts, then eight negative parts.
    const __m256i parts = _mm256_packus_epi16(shade, _mm256_subs_epi16(_mm256_setzero_si256(), shade));
    const __m256i first = _mm256_permute2x128_si256(parts, parts, 0x00);
    const __m256i second = _mm256_permute2x128_si256(parts, parts, 0x11);
    const __m256i spread_up = _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5,
                                               6, 6, 6, 6, 7, 7, 7, 7);
    const __m256i spread_down = _mm256_add_epi8(spread_up, _mm256_set1_epi8(8));
    const __m256i cap = _mm256_set1_epi32(BRIGHTEST * 0x010101);
    const __m256i low = _mm256_subs_epu8(_mm256_adds_epu8(load(under + c), _mm256_shuffle_epi8(first, spread_up)),
                                         _mm256_shuffle_epi8(first, spread_down));
    const __m256i high = _mm256_subs_epu8(_mm256_adds_epu8(load(under + c + 8), _mm256_shuffle_epi8(second, spread_up)),
                                          _mm256_shuffle_epi8(second, spread_down));
    store(out + c, _mm256_min_epu8(low, cap));
    store(out + c + 8, _mm256_min_epu8(high, cap));
}

} // namespace

AVX2 void shade_frame_avx2(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch)
{
    // 498 columns are 31 steps of 16 pixels and 2 more; the last step overlaps the one before it,
    // which only draws the same pixels again.
    constexpr int LAST_STEP = DRAWN_LAST_COLUMN - 15;
    for (int r = DRAWN_FIRST_ROW; r <= DRAWN_LAST_ROW; ++r) {
        const std::int16_t* heights = field + r * GRID_WIDTH;
        const Pixel* under = picture + r * GRID_WIDTH;
        auto* out = reinterpret_cast<Pixel*>(static_cast<unsigned char*>(pixels) + r * pitch);
        for (int c = DRAWN_FIRST_COLUMN; c < LAST_STEP; c += 16) {
            shade_sixteen(heights, under, out, c);
        }
        shade_sixteen(heights, under, out, LAST_STEP);
    }
}
