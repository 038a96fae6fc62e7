// The per-CPU kernels of the two per-frame passes: a plain loop everywhere (plain.cpp), SSE2
// and AVX2 on x86-64, NEON on AArch64, SIMD128 in a browser, one file each. All give the same
// result bit for bit; the fastest the CPU has is chosen once (passes.cpp), and the core's
// step_water (water.cpp) and shade_frame (shade.cpp) run it.
//
// The wave step, for each cell of the interior: the new height is half the sum of its four
// neighbours, less its previous height, less a 32nd of that; every sum wraps at 16 bits as a
// height does. The shade: each channel of the picture's pixel moves by the cell's height less
// that of the cell to its right, held within 0 and BRIGHTEST.
#pragma once

#include "grid.h"

#include <cstddef>
#include <cstdint>

#include <span>

struct PassPath {
    const char* name;
    bool (*available)();
    void (*step)(const std::int16_t* current, std::int16_t* previous);
    void (*shade)(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch);
};

// Every path built into this program, plainest first.
std::span<const PassPath> pass_paths();

// The last available path of pass_paths(), decided on first use.
const PassPath& chosen_path();

// The plain loops (plain.cpp).
void step_water_plain(const std::int16_t* current, std::int16_t* previous);
void shade_frame_plain(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch);

#if defined(__x86_64__)
// SSE2 is part of x86-64 itself (sse2.cpp); AVX2 is chosen where the CPU has it (avx2.cpp).
void step_water_sse2(const std::int16_t* current, std::int16_t* previous);
void shade_frame_sse2(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch);
void step_water_avx2(const std::int16_t* current, std::int16_t* previous);
void shade_frame_avx2(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch);
#endif

#if defined(__aarch64__)
// NEON is part of AArch64 itself (neon.cpp).
void step_water_neon(const std::int16_t* current, std::int16_t* previous);
void shade_frame_neon(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch);
#endif

#if defined(__wasm_simd128__) || defined(__EMSCRIPTEN__)
// WebAssembly's 128-bit SIMD, which every current browser runs (wasm_simd.cpp).
void step_water_wasm_simd(const std::int16_t* current, std::int16_t* previous);
void shade_frame_wasm_simd(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch);
#endif
