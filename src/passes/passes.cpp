// The table of pass paths and the choice of one for this CPU.

#include "passes.h"

namespace {

bool always()
{
    return true;
}

#if defined(__x86_64__)
// Running the AVX2 path on a CPU without it would fault on an illegal instruction.
bool has_avx2()
{
    return __builtin_cpu_supports("avx2");
}
#endif

// Order is preference, as pick_path keeps the last available entry: with AVX2, avx2 replaces sse2,
// which replaced plain. A faster path goes after slower ones.
constexpr PassPath paths[] = {
    {"plain", always, step_water_plain, shade_frame_plain},
#if defined(__x86_64__)
    {"sse2", always, step_water_sse2, shade_frame_sse2},
    {"avx2", has_avx2, step_water_avx2, shade_frame_avx2},
#endif
#if defined(__aarch64__)
    {"neon", always, step_water_neon, shade_frame_neon},
#endif
#if defined(__EMSCRIPTEN__)
    {"wasm_simd", always, step_water_wasm_simd, shade_frame_wasm_simd},
#endif
};

const PassPath& pick_path()
{
    const PassPath* best = &paths[0];
    for (const PassPath& path : paths) {
        if (path.available()) {
            best = &path;
        }
    }
    return *best;
}

} // namespace

std::span<const PassPath> pass_paths()
{
    return paths;
}

const PassPath& chosen_path()
{
    // Refers into the constant table, so the reference stays valid; later calls skip the CPU
    // checks.
    static const PassPath& chosen = pick_path();
    return chosen;
}
