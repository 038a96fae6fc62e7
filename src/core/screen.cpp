// The screen: checking the surface SDL gave once at start-up, and drawing every frame into it.

#include "ripples.h"

#include <SDL.h>

#include <bit>
#include <cstdio>

namespace {

// Where the screen's layout is not the pixel word's (10-bit channels on a 30-bit display, or
// another channel order), each shaded word is drawn through these tables: an 8-bit channel
// value, widened or narrowed to the screen's channel and moved to its place.
bool screen_is_pixel_words = true;
Uint32 opaque = 0; // the screen's alpha bits, where it has them (a browser's canvas), all set
// Where each channel is a whole byte, only in another order (a browser's canvas is R-G-B-A in
// memory), moving the bytes is cheaper than looking them up: these are their places.
bool screen_has_byte_channels = false;
int red_shift = 0, green_shift = 0, blue_shift = 0;
Uint32 red_channel[256];
Uint32 green_channel[256];
Uint32 blue_channel[256];
alignas(64) Pixel shaded[GRID_CELLS];

void fill_channel(Uint32 table[256], Uint32 mask)
{
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    for (int value = 0; value < 256; ++value) {
        table[value] = repeat_bits(Uint32(value), 8, bits) << shift;
    }
}

// A channel mask is one run of 1 to 16 bits.
bool usable_mask(Uint32 mask)
{
    return one_run_mask(mask) && std::popcount(mask) <= 16;
}

} // namespace

bool prepare_screen(const SDL_Surface* screen, std::string& why)
{
    const SDL_PixelFormat* format = screen->format;
    if (screen->w == GRID_WIDTH && screen->h == GRID_HEIGHT && format->BytesPerPixel == 4 &&
        usable_mask(format->Rmask) && usable_mask(format->Gmask) && usable_mask(format->Bmask)) {
        screen_is_pixel_words = format->Rmask == RED_MASK && format->Gmask == GREEN_MASK &&
                                format->Bmask == BLUE_MASK && format->Amask == 0;
        opaque = format->Amask;
        screen_has_byte_channels =
            whole_byte_mask(format->Rmask) && whole_byte_mask(format->Gmask) && whole_byte_mask(format->Bmask);
        red_shift = std::countr_zero(format->Rmask);
        green_shift = std::countr_zero(format->Gmask);
        blue_shift = std::countr_zero(format->Bmask);
        fill_channel(red_channel, format->Rmask);
        fill_channel(green_channel, format->Gmask);
        fill_channel(blue_channel, format->Bmask);
        return true;
    }
    char text[200];
    std::snprintf(text, sizeof text, "got %d x %d at %d bits per pixel with masks %08X/%08X/%08X, needs %d x %d at 32",
                  screen->w, screen->h, format->BitsPerPixel, format->Rmask, format->Gmask, format->Bmask, GRID_WIDTH,
                  GRID_HEIGHT);
    why = text;
    return false;
}

// Draws the shaded frame by way of its own copy, each word put into the screen's layout by
// to_screen, with the screen's alpha set.
template <typename Convert>
void draw_converted(SDL_Surface* screen, const std::int16_t* field, Convert to_screen)
{
    shade_frame(field, background, shaded, GRID_WIDTH * sizeof(Pixel));
    for (int r = DRAWN_FIRST_ROW; r <= DRAWN_LAST_ROW; ++r) {
        const Pixel* in = shaded + r * GRID_WIDTH;
        auto* out = reinterpret_cast<Uint32*>(static_cast<Uint8*>(screen->pixels) + r * screen->pitch);
        for (int c = DRAWN_FIRST_COLUMN; c <= DRAWN_LAST_COLUMN; ++c) {
            out[c] = to_screen(in[c]) | opaque;
        }
    }
}

void render_frame(SDL_Surface* screen, const std::int16_t* field)
{
    if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) != 0) {
        return;
    }
    if (screen_is_pixel_words) {
        shade_frame(field, background, screen->pixels, screen->pitch);
    } else if (screen_has_byte_channels) {
        draw_converted(screen, field, [](Pixel p) {
            return (p >> 16 & 0xFF) << red_shift | (p >> 8 & 0xFF) << green_shift | (p & 0xFF) << blue_shift;
        });
    } else {
        draw_converted(screen, field, [](Pixel p) {
            return red_channel[p >> 16 & 0xFF] | green_channel[p >> 8 & 0xFF] | blue_channel[p & 0xFF];
        });
    }
    if (SDL_MUSTLOCK(screen)) {
        SDL_UnlockSurface(screen);
    }
}
