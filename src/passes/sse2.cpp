// Both per-frame passes with SSE2, which every x86-64 CPU has: 8 cells or pixels a vector.
// 16-bit lanes wrap and shift arithmetically exactly as heights do.

#include "passes.h"

#include <emmintrin.h>

namespace {

__m128i load(const void* at)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(at));
}

void store(void* at, __m128i value)
{
    _mm_storeu_si128(static_cast<__m128i*>(at), value);
}

} // namespace

void step_water_sse2(const std::int16_t* current, std::int16_t* previous)
{
    for (int r = WATER_FIRST_ROW; r <= WATER_LAST_ROW; ++r) {
        const std::int16_t* here = current + r * GRID_WIDTH;
        const std::int16_t* above = here - GRID_WIDTH;
        const std::int16_t* below = here + GRID_WIDTH;
        std::int16_t* out = previous + r * GRID_WIDTH;
        // Eight cells of the wave step (passes.h).
        for (int c = WATER_FIRST_COLUMN; c <= WATER_LAST_COLUMN; c += 8) {
            const __m128i sum = _mm_add_epi16(_mm_add_epi16(load(above + c), load(below + c)),
                                              _mm_add_epi16(load(here + c - 1), load(here + c + 1)));
            const __m128i wave = _mm_sub_epi16(_mm_srai_epi16(sum, 1), load(out + c));
            store(out + c, _mm_sub_epi16(wave, _mm_srai_epi16(wave, 5)));
        }
    }
}

namespace {

// Eight pixels from column c: each channel moves up by the shade's positive part and down by
// its negative part, both saturated to a byte, then is held at 254. The same minimum clears
// the top byte.
void shade_eight(const std::int16_t* heights, const Pixel* under, Pixel* out, int c)
{
    const __m128i shade = _mm_sub_epi16(load(heights + c), load(heights + c + 1));
    const __m128i parts = _mm_packus_epi16(shade, _mm_subs_epi16(_mm_setzero_si128(), shade));
    const __m128i ups = _mm_unpacklo_epi8(parts, parts);
    const __m128i downs = _mm_unpackhi_epi8(parts, parts);
    const __m128i cap = _mm_set1_epi32(BRIGHTEST * 0x010101);
    const __m128i low =
        _mm_subs_epu8(_mm_adds_epu8(load(under + c), _mm_unpacklo_epi16(ups, ups)), _mm_unpacklo_epi16(downs, downs));
    const __m128i high = _mm_subs_epu8(_mm_adds_epu8(load(under + c + 4), _mm_unpackhi_epi16(ups, ups)),
                                       _mm_unpackhi_epi16(downs, downs));
    store(out + c, _mm_min_epu8(low, cap));
    store(out + c + 4, _mm_min_epu8(high, cap));
}

} // namespace

void shade_frame_sse2(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch)
{
    // 498 columns are 62 vectors and 2 pixels; the last vector overlaps the one before it,
    // which only draws the same pixels again.
    constexpr int LAST_VECTOR = DRAWN_LAST_COLUMN - 7;
    for (int r = DRAWN_FIRST_ROW; r <= DRAWN_LAST_ROW; ++r) {
        const std::int16_t* heights = field + r * GRID_WIDTH;
        const Pixel* under = picture + r * GRID_WIDTH;
        auto* out = reinterpret_cast<Pixel*>(static_cast<unsigned char*>(pixels) + r * pitch);
        for (int c = DRAWN_FIRST_COLUMN; c < LAST_VECTOR; c += 8) {
            shade_eight(heights, under, out, c);
        }
        shade_eight(heights, under, out, LAST_VECTOR);
    }
}
