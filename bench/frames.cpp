// Runs a number of frames of one pass path (wave step and shaded frame) on water with
// drops, for counting instructions under callgrind: scripts/count-instructions.
// Usage: ripples_frames PATH FRAMES, where PATH is reference or a pass path's name.

#include "passes.h"
#include "reference.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<Pixel> screen(GRID_CELLS);

void reference_shade_frame(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch)
{
    reference_shade(field, picture, static_cast<Pixel*>(pixels), static_cast<int>(pitch / 4));
}

// Kept out of line so that callgrind can count exactly the frames.
__attribute__((noinline)) void run_frames(const PassPath& path, int frames)
{
    std::int16_t* current = height_b;
    std::int16_t* previous = height_a;
    for (int frame = 0; frame < frames; ++frame) {
        if (random_value() % 3 == 1) {
            add_random_drop();
        }
        path.step(current, previous);
        path.shade(previous, background, screen.data(), GRID_WIDTH * 4);
        std::swap(current, previous);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ripples_frames PATH FRAMES\n");
        return 2;
    }
    const PassPath reference{"reference", [] { return true; }, reference_step, reference_shade_frame};
    const PassPath* chosen = std::strcmp(argv[1], "reference") == 0 ? &reference : nullptr;
    for (const PassPath& path : pass_paths()) {
        if (std::strcmp(argv[1], path.name) == 0 && path.available()) {
            chosen = &path;
        }
    }
    if (chosen == nullptr) {
        std::fprintf(stderr, "ripples_frames: no path %s on this CPU\n", argv[1]);
        return 2;
    }
    reset_water();
    TestRandom random{2026};
    fill_pixels(background, GRID_CELLS, random);
    run_frames(*chosen, std::atoi(argv[2]));
    return 0;
}
