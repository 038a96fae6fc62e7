// The screen after the first N frames of a run on a picture, frame by frame as the demo
// orders them, as raw RGB bytes of all 500 x 300 pixels (the unpainted border black): what
// the web tests hold a browser's canvas against. Usage: frame_dump PICTURE FRAMES OUT.rgb

#include "pictures.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: frame_dump PICTURE FRAMES OUT.rgb\n");
        return 2;
    }
    std::string why;
    if (!load_background_file(argv[1], why)) {
        std::fprintf(stderr, "frame_dump: %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    reset_water();
    std::vector<Pixel> screen(GRID_CELLS, 0);
    std::int16_t* current = height_b;
    std::int16_t* previous = height_a;
    for (int frame = 0; frame < std::atoi(argv[2]); ++frame) {
        if (random_value() % 3 == 1) {
            add_random_drop();
        }
        step_water(current, previous);
        shade_frame(previous, background, screen.data(), GRID_WIDTH * sizeof(Pixel));
        std::swap(current, previous);
    }
    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr) {
        std::perror(argv[3]);
        return 1;
    }
    for (const Pixel pixel : screen) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16), static_cast<unsigned char>(pixel >> 8),
                                      static_cast<unsigned char>(pixel)};
        std::fwrite(rgb, 1, 3, out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
