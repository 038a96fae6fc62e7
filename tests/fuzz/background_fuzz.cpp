// libFuzzer target: a decoded picture of any layout and size turned into the background.
// The first bytes choose the surface's size, orientation, depth and channel masks; the rest
// fill its pixels. The decoders' surface rows must refuse or fit it without reading outside
// the surface.

#include "pictures.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace {

struct Reader {
    const unsigned char* data;
    std::size_t size;
    std::size_t at = 0;
    unsigned byte() { return at < size ? data[at++] : 0; }
    Uint32 word() { return byte() | byte() << 8 | byte() << 16 | Uint32(byte()) << 24; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    Reader in{data, size};
    static const int depths[] = {8, 15, 16, 24, 32};
    // Mostly the one size that is copied straight, else any size up to 640 x 384, or a strip
    // up to 65535 long and a few pixels across, each fitted turned by any orientation.
    const int shape = int(in.byte() % 8);
    int width = GRID_WIDTH, height = GRID_HEIGHT;
    if (shape >= 4 && shape < 7) {
        width = int(in.byte() % 64 + 1) * 10 - int(in.byte() % 10);
        height = int(in.byte() % 64 + 1) * 6 - int(in.byte() % 6);
    } else if (shape == 7) {
        const int length = int(in.byte() | in.byte() << 8) % 65535 + 1, across = int(in.byte() % 4 + 1);
        const bool wide = (in.byte() & 1) != 0;
        width = wide ? length : across;
        height = wide ? across : length;
    }
    const int orientation = int(in.byte() % 10);
    const int depth = depths[in.byte() % 5];
    const Uint32 red = in.word();
    const Uint32 green = in.word();
    const Uint32 blue = in.word();
    const Uint32 alpha = in.word();
    SDL_Surface* image = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, depth, red, green, blue, alpha);
    if (image == nullptr) {
        return 0;
    }
    if (image->format->palette != nullptr) {
        SDL_Color colours[256];
        for (SDL_Color& colour : colours) {
            colour = {Uint8(in.byte()), Uint8(in.byte()), Uint8(in.byte()), 0};
        }
        SDL_SetColors(image, colours, 0, 256);
    }
    if ((in.byte() & 1) != 0) {
        SDL_SetAlpha(image, SDL_SRCALPHA, Uint8(in.byte()));
    }
    if ((in.byte() & 1) != 0) {
        SDL_SetColorKey(image, SDL_SRCCOLORKEY, in.word());
    }
    // The pixels: the rest of the input, repeated over the whole surface.
    auto* pixels = static_cast<unsigned char*>(image->pixels);
    const std::size_t bytes = std::size_t(image->pitch) * std::size_t(image->h);
    if (in.at < size) {
        for (std::size_t i = 0; i < bytes; ++i) {
            pixels[i] = data[in.at + i % (size - in.at)];
        }
    }
    std::string why;
    fit_surface(image, orientation, why);
    SDL_FreeSurface(image);
    return 0;
}
