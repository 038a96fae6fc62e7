// Writes the pictures that scripts/make-figure joins into docs/drop-figure.png: one drop on
// flat water over its first frames, run as the demo runs a frame. After each frame: both
// height buffers around the drop as grey (PGM: mid grey is flat, darker lower, lighter higher)
// and the shaded screen over a flat grey picture (PPM), plus which buffer took the new field.
// Usage: drop_figure OUTPUT_FOLDER

#include "ripples.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int DROP_ROW = 150;
constexpr int DROP_COLUMN = 250;
constexpr int HALF = 9; // the crop is 19 x 19 cells around the drop
constexpr int SIDE = 2 * HALF + 1;
constexpr int FRAMES = 8;

std::FILE* open_picture(const std::string& path, const char* magic)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fprintf(out, "%s\n%d %d\n255\n", magic, SIDE, SIDE);
    return out;
}

void write_heights(const std::string& path, const std::int16_t* heights)
{
    std::FILE* out = open_picture(path, "P5");
    for (int r = DROP_ROW - HALF; r <= DROP_ROW + HALF; ++r) {
        for (int c = DROP_COLUMN - HALF; c <= DROP_COLUMN + HALF; ++c) {
            const int grey = 128 + heights[r * GRID_WIDTH + c] * 127 / 220;
            std::fputc(grey < 0 ? 0 : grey > 255 ? 255 : grey, out);
        }
    }
    std::fclose(out);
}

void write_screen(const std::string& path, const std::vector<Pixel>& screen)
{
    std::FILE* out = open_picture(path, "P6");
    for (int r = DROP_ROW - HALF; r <= DROP_ROW + HALF; ++r) {
        for (int c = DROP_COLUMN - HALF; c <= DROP_COLUMN + HALF; ++c) {
            const Pixel p = screen[std::size_t(r * GRID_WIDTH + c)];
            std::fputc(int(p >> 16 & 0xFF), out);
            std::fputc(int(p >> 8 & 0xFF), out);
            std::fputc(int(p & 0xFF), out);
        }
    }
    std::fclose(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: drop_figure OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    reset_water();
    std::fill(background, background + GRID_CELLS, 0x00808080);
    std::vector<Pixel> screen(GRID_CELLS, 0x00808080);

    // A drop lands in height_b on frame 0, which is then the current field.
    height_b[DROP_ROW * GRID_WIDTH + DROP_COLUMN] = -440;
    std::int16_t* current = height_b;
    std::int16_t* previous = height_a;
    std::FILE* roles = std::fopen((folder + "/roles.txt").c_str(), "w");
    for (int frame = 0; frame < FRAMES; ++frame) {
        step_water(current, previous);
        shade_frame(previous, background, screen.data(), GRID_WIDTH * sizeof(Pixel));
        const std::string tag = std::to_string(frame);
        write_heights(folder + "/a-" + tag + ".pgm", height_a);
        write_heights(folder + "/b-" + tag + ".pgm", height_b);
        write_screen(folder + "/screen-" + tag + ".ppm", screen);
        std::fprintf(roles, "%d %s\n", frame, previous == height_a ? "a" : "b");
        std::swap(current, previous);
    }
    std::fclose(roles);
    return 0;
}
