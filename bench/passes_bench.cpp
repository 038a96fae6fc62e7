// The per-frame passes, timed: the wave step, the shaded frame and both, for the one-cell
// reference (built at -O2) and every pass path this CPU runs, beside a floor kernel that only
// streams the bytes each pass must touch. Every result is verified after timing, so a fast
// wrong change fails. At the end, a table of ns per frame and the ratios to floor and reference.

#include "passes.h"
#include "reference.h"
#include "water_after_drops.h"

#include <benchmark/benchmark.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The water as the demo has it after a few seconds of drops, and a seeded random picture.
// The timed runs use the demo's own arrays, so they see the same placement in memory as the
// demo does; the checks use copies.
struct Inputs {
    std::vector<std::int16_t> current;
    std::vector<std::int16_t> previous;
    std::vector<Pixel> picture = std::vector<Pixel>(GRID_CELLS);
    std::vector<Pixel> screen = std::vector<Pixel>(GRID_CELLS);
    Inputs()
    {
        std::int16_t* now = nullptr;
        std::int16_t* before = nullptr;
        water_after_drops(500, now, before);
        current.assign(now, now + GRID_CELLS);
        previous.assign(before, before + GRID_CELLS);
        TestRandom random{2026};
        fill_pixels(picture.data(), GRID_CELLS, random);
    }
};

// A screen as SDL allocates one for a 32-bit window.
std::vector<Pixel> screen_pixels(GRID_CELLS);

using StepFunction = void (*)(const std::int16_t*, std::int16_t*);
using ShadeFunction = void (*)(const std::int16_t*, const Pixel*, void*, std::ptrdiff_t);

void reference_shade_frame(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch)
{
    reference_shade(field, picture, static_cast<Pixel*>(pixels), static_cast<int>(pitch / 4));
}

// The floor: one streaming pass over the bytes each pass must read and write, nothing more.
#if defined(__x86_64__)
__attribute__((target("avx2"))) void floor_step(const std::int16_t* current, std::int16_t* previous)
{
    for (int i = 0; i + 16 <= GRID_CELLS; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(current + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(previous + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(previous + i), _mm256_add_epi16(a, b));
    }
}

__attribute__((target("avx2"))) void floor_shade(const std::int16_t* field, const Pixel* picture, void* pixels,
                                                 std::ptrdiff_t)
{
    auto* out = static_cast<Pixel*>(pixels);
    for (int i = 0; i + 8 <= GRID_CELLS; i += 8) {
        const __m256i heights = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(field + i)));
        const __m256i under = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(picture + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_add_epi32(heights, under));
    }
}
bool floor_available()
{
    return __builtin_cpu_supports("avx2");
}
#else
void floor_step(const std::int16_t* current, std::int16_t* previous)
{
    for (int i = 0; i < GRID_CELLS; ++i) {
        previous[i] = static_cast<std::int16_t>(previous[i] + current[i]);
    }
}
void floor_shade(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t)
{
    auto* out = static_cast<Pixel*>(pixels);
    for (int i = 0; i < GRID_CELLS; ++i) {
        out[i] = picture[i] + static_cast<std::uint16_t>(field[i]);
    }
}
bool floor_available()
{
    return true;
}
#endif

// A pass over the data that the reference verifies; the floor only shows how fast memory goes.
void verify(benchmark::State& state, StepFunction step, ShadeFunction shade)
{
    Inputs real;
    Inputs expected;
    if (step != nullptr) {
        step(real.current.data(), real.previous.data());
        reference_step(expected.current.data(), expected.previous.data());
        if (real.previous != expected.previous) {
            state.SkipWithError("the wave step differs from the reference");
        }
    }
    if (shade != nullptr) {
        shade(real.previous.data(), real.picture.data(), real.screen.data(), GRID_WIDTH * 4);
        reference_shade(expected.previous.data(), expected.picture.data(), expected.screen.data(), GRID_WIDTH);
        if (real.screen != expected.screen) {
            state.SkipWithError("the shaded frame differs from the reference");
        }
    }
}

void run(benchmark::State& state, StepFunction step, ShadeFunction shade, bool check)
{
    const Inputs inputs;
    std::copy(inputs.current.begin(), inputs.current.end(), height_b);
    std::copy(inputs.previous.begin(), inputs.previous.end(), height_a);
    std::copy(inputs.picture.begin(), inputs.picture.end(), background);
    std::int16_t* current = height_b;
    std::int16_t* previous = height_a;
    for (auto _ : state) {
        if (step != nullptr) {
            step(current, previous);
            std::swap(current, previous);
        }
        if (shade != nullptr) {
            shade(current, background, screen_pixels.data(), GRID_WIDTH * 4);
        }
        benchmark::DoNotOptimize(screen_pixels.data());
        benchmark::DoNotOptimize(current);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_cell"] = benchmark::Counter(
        double(GRID_CELLS), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (check) {
        verify(state, step, shade);
    }
}

// The fastest of the repetitions of each benchmark, in ns per frame: the least disturbed by
// whatever else the machine runs.
std::map<std::string, double> fastest;

class TableReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                const std::string name = run.run_name.function_name;
                const double ns = run.GetAdjustedRealTime();
                const auto found = fastest.find(name);
                fastest[name] = found == fastest.end() ? ns : std::min(found->second, ns);
            }
        }
    }
};

constexpr int REPETITIONS = 5;

void register_path(const std::string& name, StepFunction step, ShadeFunction shade, bool check)
{
    benchmark::RegisterBenchmark((name + "/step").c_str(), [=](benchmark::State& s) {
        run(s, step, nullptr, check);
    })->Repetitions(REPETITIONS);
    benchmark::RegisterBenchmark((name + "/render").c_str(), [=](benchmark::State& s) {
        run(s, nullptr, shade, check);
    })->Repetitions(REPETITIONS);
    benchmark::RegisterBenchmark((name + "/both").c_str(), [=](benchmark::State& s) {
        run(s, step, shade, check);
    })->Repetitions(REPETITIONS);
}

void print_table(const std::vector<std::string>& names)
{
    const auto get = [](const std::string& key) {
        const auto found = fastest.find(key);
        return found == fastest.end() ? 0.0 : found->second;
    };
    const double floor_both = get("floor/both");
    const double reference_both = get("reference/both");
    std::printf("\n%-10s %12s %12s %12s %10s %14s\n", "path", "step ns", "render ns", "both ns", "/ floor",
                "reference /");
    for (const std::string& name : names) {
        const double both = get(name + "/both");
        if (both == 0.0) {
            continue;
        }
        std::printf("%-10s %12.0f %12.0f %12.0f %9.2fx %13.1fx\n", name.c_str(), get(name + "/step"),
                    get(name + "/render"), both, floor_both > 0 ? both / floor_both : 0.0,
                    reference_both > 0 ? reference_both / both : 0.0);
    }
    std::printf("(fastest of %d repetitions, ns per frame of 500 x 300 cells; / floor: times the streaming\n"
                " floor; reference /: how many times faster than the one-cell reference at -O2)\n",
                REPETITIONS);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> names{"floor", "reference"};
    if (floor_available()) {
        register_path("floor", floor_step, floor_shade, false);
    }
    register_path("reference", reference_step, reference_shade_frame, false);
    for (const PassPath& path : pass_paths()) {
        if (path.available()) {
            register_path(path.name, path.step, path.shade, true);
            names.emplace_back(path.name);
        }
    }
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print_table(names);
    std::printf("chosen path: %s\n", chosen_path().name);
    return 0;
}
