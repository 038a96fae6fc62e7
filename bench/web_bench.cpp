// The per-frame passes timed in a browser: the wave step and the shaded frame, for the
// one-cell reference and each pass path of the WebAssembly build (plain, and SIMD128), on
// the demo's own arrays with water after 500 frames of drops. Each path's result is held
// against the reference after timing. Prints one line a path, µs per frame, best of 5 runs.
// Built by scripts/measure-web, which opens the page in Chromium and Firefox.

#include "passes.h"
#include "reference.h"
#include "water_after_drops.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::vector<Pixel> screen(GRID_CELLS);

void reference_shade_frame(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch)
{
    reference_shade(field, picture, static_cast<Pixel*>(pixels), static_cast<int>(pitch / 4));
}

// µs per call of a pass, best of 5 runs of 100 calls, after 300 untimed calls: the browser
// first runs WebAssembly through a quick baseline compiler, and optimises what runs often.
template <typename Pass>
double time_pass(Pass pass)
{
    for (int i = 0; i < 300; ++i) {
        pass();
    }
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        const double start = emscripten_get_now();
        for (int i = 0; i < 100; ++i) {
            pass();
        }
        best = std::min(best, (emscripten_get_now() - start) * 1000 / 100);
    }
    return best;
}

} // namespace

int main()
{
    std::int16_t* now = nullptr;
    std::int16_t* before = nullptr;
    water_after_drops(500, now, before);
    TestRandom random{2026};
    fill_pixels(background, GRID_CELLS, random);
    const std::vector<std::int16_t> current(now, now + GRID_CELLS), previous(before, before + GRID_CELLS);

    std::vector<std::int16_t> expected_field = previous;
    reference_step(current.data(), expected_field.data());
    std::vector<Pixel> expected_screen(GRID_CELLS);
    reference_shade(current.data(), background, expected_screen.data(), GRID_WIDTH);

    struct Timed {
        const char* name;
        void (*step)(const std::int16_t*, std::int16_t*);
        void (*shade)(const std::int16_t*, const Pixel*, void*, std::ptrdiff_t);
    };
    std::vector<Timed> timed{{"reference", reference_step, reference_shade_frame}};
    for (const PassPath& path : pass_paths()) {
        timed.push_back({path.name, path.step, path.shade});
    }
    std::printf("path        step µs  render µs  both µs\n");
    for (const Timed& path : timed) {
        // The step writes over its second buffer, so each timed call starts from a copy.
        std::memcpy(before, previous.data(), sizeof height_a);
        const double step = time_pass([&] { path.step(current.data(), before); });
        const double render = time_pass([&] { path.shade(current.data(), background, screen.data(), GRID_WIDTH * 4); });
        std::memcpy(before, previous.data(), sizeof height_a);
        path.step(current.data(), before);
        std::fill(screen.begin(), screen.end(), 0);
        path.shade(current.data(), background, screen.data(), GRID_WIDTH * 4);
        const bool same = std::equal(before, before + GRID_CELLS, expected_field.begin()) && screen == expected_screen;
        std::printf("%-10s %8.1f %10.1f %8.1f %s\n", path.name, step, render, step + render,
                    same ? "" : "DIFFERS FROM THE REFERENCE");
    }
    return 0;
}
