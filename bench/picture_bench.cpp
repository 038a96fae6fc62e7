// A picture file read and fitted as the demo starts, decoded in the program itself and in a
// process of its own (Linux): what the decoding process costs the first frame. The project's
// picture, and any files named on the command line.

#include "decoding_process.h"
#include "platform.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void in_the_program(benchmark::State& state, const std::string& file)
{
    std::string why;
    for (auto _ : state) {
        const std::unique_ptr<PictureDecoder> decoder = open_picture(file.c_str(), why);
        if (decoder == nullptr || !load_background(*decoder, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
    }
}

void in_its_own_process(benchmark::State& state, const std::string& file)
{
    std::string why;
    for (auto _ : state) {
        if (!load_picture(file.c_str(), why)) {
            state.SkipWithError(why.c_str());
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::vector<std::string> files{RIPPLES_ASSETS "/background.jpg"};
    files.insert(files.end(), argv + 1, argv + argc);
    for (const std::string& file : files) {
        const std::string name = file.substr(file.find_last_of('/') + 1);
        benchmark::RegisterBenchmark(("in the program/" + name).c_str(), in_the_program, file)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("in its own process/" + name).c_str(), in_its_own_process, file)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
