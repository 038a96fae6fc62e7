// Both per-frame passes with NEON, which every AArch64 CPU has: 16 cells or pixels an
// iteration, as pairs of 8-lane vectors loaded and stored by one instruction each.
// 16-bit lanes wrap and shift arithmetically exactly as heights do.

#include "passes.h"

#include <arm_neon.h>

namespace {

// The wave step (passes.h) of eight cells, from their four neighbours and their previous
// heights.
int16x8_t wave(int16x8_t up, int16x8_t down, int16x8_t left, int16x8_t right, int16x8_t before)
{
    const int16x8_t sum = vaddq_s16(vaddq_s16(up, down), vaddq_s16(left, right));
    const int16x8_t rise = vsubq_s16(vshrq_n_s16(sum, 1), before);
    return vsubq_s16(rise, vshrq_n_s16(rise, 5));
}

// One channel of sixteen pixels moved by the shade's parts and held at 254.
uint8x16_t shade_channel(uint8x16_t channel, uint8x16_t ups, uint8x16_t downs)
{
    return vminq_u8(vqsubq_u8(vqaddq_u8(channel, ups), downs), vdupq_n_u8(BRIGHTEST));
}

} // namespace

void step_water_neon(const std::int16_t* current, std::int16_t* previous)
{
    static_assert((WATER_LAST_COLUMN - WATER_FIRST_COLUMN + 1) % 16 == 0);
    for (int r = WATER_FIRST_ROW; r <= WATER_LAST_ROW; ++r) {
        const std::int16_t* here = current + r * GRID_WIDTH;
        const std::int16_t* above = here - GRID_WIDTH;
        const std::int16_t* below = here + GRID_WIDTH;
        std::int16_t* out = previous + r * GRID_WIDTH;
        for (int c = WATER_FIRST_COLUMN; c <= WATER_LAST_COLUMN; c += 16) {
            const int16x8x2_t up = vld1q_s16_x2(above + c);
            const int16x8x2_t down = vld1q_s16_x2(below + c);
            const int16x8x2_t left = vld1q_s16_x2(here + c - 1);
            const int16x8x2_t right = vld1q_s16_x2(here + c + 1);
            const int16x8x2_t before = vld1q_s16_x2(out + c);
            vst1q_s16_x2(out + c, {wave(up.val[0], down.val[0], left.val[0], right.val[0], before.val[0]),
                                   wave(up.val[1], down.val[1], left.val[1], right.val[1], before.val[1])});
        }
    }
}

namespace {

// Sixteen pixels from column c, their bytes split into one vector per channel: each channel
// moves up by the shade's positive part and down by its negative part, both saturated to a
// byte, then is held at 254. The top byte is written as zero.
void shade_sixteen(const std::int16_t* heights, const Pixel* under, Pixel* out, int c)
{
    const int16x8x2_t here = vld1q_s16_x2(heights + c);
    const int16x8x2_t right = vld1q_s16_x2(heights + c + 1);
    const int16x8_t low = vsubq_s16(here.val[0], right.val[0]);
    const int16x8_t high = vsubq_s16(here.val[1], right.val[1]);
    const uint8x16_t ups = vqmovun_high_s16(vqmovun_s16(low), high);
    const uint8x16_t downs = vqmovun_high_s16(vqmovun_s16(vqnegq_s16(low)), vqnegq_s16(high));
    const uint8x16x4_t channels = vld4q_u8(reinterpret_cast<const std::uint8_t*>(under + c));
    vst4q_u8(reinterpret_cast<std::uint8_t*>(out + c),
             {shade_channel(channels.val[0], ups, downs), shade_channel(channels.val[1], ups, downs),
              shade_channel(channels.val[2], ups, downs), vdupq_n_u8(0)});
}

} // namespace

void shade_frame_neon(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch)
{
    // 498 columns are 31 iterations and 2 pixels; the last iteration overlaps the one before
    // it, which only draws the same pixels again.
    constexpr int LAST_SIXTEEN = DRAWN_LAST_COLUMN - 15;
    for (int r = DRAWN_FIRST_ROW; r <= DRAWN_LAST_ROW; ++r) {
        const std::int16_t* heights = field + r * GRID_WIDTH;
        const Pixel* under = picture + r * GRID_WIDTH;
        auto* out = reinterpret_cast<Pixel*>(static_cast<unsigned char*>(pixels) + r * pitch);
        for (int c = DRAWN_FIRST_COLUMN; c < LAST_SIXTEEN; c += 16) {
            shade_sixteen(heights, under, out, c);
        }
        shade_sixteen(heights, under, out, LAST_SIXTEEN);
    }
}
