// A plain, one-cell-at-a-time reading of the two per-frame passes, written apart from the
// real code (explicit modular wrap and floor division instead of casts and shifts), to hold
// the real code against. Also small helpers shared by the tests.
#pragma once

#include "ripples.h"

#include <cstdint>
#include <vector>

// Heights wrap modulo 2^16 into -32768..32767.
int wrap16(int value);

// One frame of the wave step, every interior cell on its own.
void reference_step(const std::int16_t* current, std::int16_t* previous);

// One shaded frame, every pixel and channel on its own; negative sums are held at 0.
void reference_shade(const std::int16_t* field, const Pixel* picture, Pixel* screen, int pitch_words);

// A picture of any stored size fitted to the window, one output pixel at a time in upright
// terms and in double precision: turned upright by its EXIF orientation, scaled to cover
// 500 x 300, cut evenly (the odd pixel from the right or the bottom); each channel the rounded
// Lanczos-3 filtering of the source pixels around the output pixel's centre, held within 0 to
// 255. The fit, in integers, is within a level of it.
void reference_fit(const std::vector<Pixel>& stored, int stored_width, int stored_height, int orientation, Pixel* out);

// The first of the window's pixels where fitted is more than a level from expected in a
// channel, or has its top byte set; -1 where there is none.
int first_pixel_off(const Pixel* fitted, const Pixel* expected);

// A deterministic stream of 64-bit values for seeded test inputs.
struct TestRandom {
    std::uint64_t state;
    std::uint64_t next();
    int below(int limit) { return static_cast<int>(next() % static_cast<std::uint64_t>(limit)); }
};

// Heights drawn from the whole 16-bit range, with the extremes and near-extremes often.
void fill_heights(std::int16_t* heights, int count, TestRandom& random);

// Pixel words of any 32 bits, with channel values 0, 1, 127, 128, 253, 254 and 255 often.
void fill_pixels(Pixel* pixels, int count, TestRandom& random);

// FNV-1a over the bytes of a buffer.
std::uint64_t hash_bytes(const void* data, std::size_t size);
