// The fit's own cost, without decoding: a picture of each size given row by row, as a decoder
// gives them, fitted to the window. The sizes are those the fit meets: the window's own (rows
// copied), a 12- and a 48-megapixel JPEG once their decoder has shrunk them to an eighth, a 4K
// PNG decoded whole, a phone's portrait, a small picture enlarged.

#include "fit.h"
#include "reference.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void fit(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1)), orientation = int(state.range(2));
    std::vector<Pixel> picture(std::size_t(width) * std::size_t(height));
    TestRandom random{7};
    fill_pixels(picture.data(), int(picture.size()), random);
    for (auto _ : state) {
        PictureFit fitted(width, height, orientation);
        for (int row = 0; row < height; ++row) {
            fitted.add_row(picture.data() + std::size_t(row) * std::size_t(width));
        }
        benchmark::DoNotOptimize(background);
    }
}

BENCHMARK(fit)
    ->ArgNames({"width", "height", "orientation"})
    ->Args({500, 300, 1})
    ->Args({500, 375, 1})
    ->Args({1000, 750, 1})
    ->Args({750, 1000, 6})
    ->Args({3840, 2160, 1})
    ->Args({250, 150, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
