// Both per-frame passes with WebAssembly's 128-bit SIMD, which every current browser runs:
// 8 cells or pixels a vector. 16-bit lanes wrap and shift arithmetically exactly as heights do.

#include "passes.h"

#include <wasm_simd128.h>

namespace {

v128_t load(const void* at)
{
    return wasm_v128_load(at);
}

void store(void* at, v128_t value)
{
    wasm_v128_store(at, value);
}

} // namespace

void step_water_wasm_simd(const std::int16_t* current, std::int16_t* previous)
{
    for (int r = WATER_FIRST_ROW; r <= WATER_LAST_ROW; ++r) {
        const std::int16_t* here = current + r * GRID_WIDTH;
        const std::int16_t* above = here - GRID_WIDTH;
        const std::int16_t* below = here + GRID_WIDTH;
        std::int16_t* out = previous + r * GRID_WIDTH;
        // Eight cells of the wave step (passes.h).
        for (int c = WATER_FIRST_COLUMN; c <= WATER_LAST_COLUMN; c += 8) {
            const v128_t sum = wasm_i16x8_add(wasm_i16x8_add(load(above + c), load(below + c)),
                                              wasm_i16x8_add(load(here + c - 1), load(here + c + 1)));
            const v128_t wave = wasm_i16x8_sub(wasm_i16x8_shr(sum, 1), load(out + c));
            store(out + c, wasm_i16x8_sub(wave, wasm_i16x8_shr(wave, 5)));
        }
    }
}

namespace {

// Eight pixels from column c: each channel moves up by the shade's positive part and down by
// its negative part, both saturated to a byte, then is held at 254. The same minimum clears
// the top byte.
void shade_eight(const std::int16_t* heights, const Pixel* under, Pixel* out, int c)
{
    const v128_t shade = wasm_i16x8_sub(load(heights + c), load(heights + c + 1));
    // Bytes 0-7: how far each pixel goes up; bytes 8-15: how far down.
    const v128_t parts = wasm_u8x16_narrow_i16x8(shade, wasm_i16x8_sub_sat(wasm_i16x8_const_splat(0), shade));
    // Each pixel's part in its three colour bytes (the top byte's is cleared by the cap),
    // spread by interleaving bytes, then pairs of bytes, with themselves: the shuffles
    // browsers turn into single unpack instructions.
    const v128_t ups = wasm_i8x16_shuffle(parts, parts, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const v128_t downs = wasm_i8x16_shuffle(parts, parts, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    const v128_t ups_low = wasm_i16x8_shuffle(ups, ups, 0, 8, 1, 9, 2, 10, 3, 11);
    const v128_t ups_high = wasm_i16x8_shuffle(ups, ups, 4, 12, 5, 13, 6, 14, 7, 15);
    const v128_t downs_low = wasm_i16x8_shuffle(downs, downs, 0, 8, 1, 9, 2, 10, 3, 11);
    const v128_t downs_high = wasm_i16x8_shuffle(downs, downs, 4, 12, 5, 13, 6, 14, 7, 15);
    const v128_t cap = wasm_i32x4_const_splat(BRIGHTEST * 0x010101);
    store(out + c, wasm_u8x16_min(wasm_u8x16_sub_sat(wasm_u8x16_add_sat(load(under + c), ups_low), downs_low), cap));
    store(out + c + 4,
          wasm_u8x16_min(wasm_u8x16_sub_sat(wasm_u8x16_add_sat(load(under + c + 4), ups_high), downs_high), cap));
}

} // namespace

void shade_frame_wasm_simd(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch)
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
