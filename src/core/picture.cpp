// The picture: the background under the water, and the shaded frame drawn over it.

#include "paths.h"
#include "platform.h"

#include <SDL.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <vector>

alignas(64) Pixel background[GRID_CELLS]; // aligned as the height buffers are

constexpr Pixel COLOUR_BITS = RED_MASK | GREEN_MASK | BLUE_MASK;

// Larger than any 500 x 300 picture needs to be, metadata and all.
constexpr std::size_t LARGEST_FILE = 16 << 20;

static std::string size_refusal(int width, int height)
{
    return "the picture is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, it must be " +
           std::to_string(GRID_WIDTH) + " x " + std::to_string(GRID_HEIGHT);
}

// A channel mask SDL converts from: one run of at most 8 bits, inside the pixel.
static bool convertible_mask(Uint32 mask, Uint32 pixel_bits, Uint32& used)
{
    if (mask == 0) {
        return false;
    }
    const Uint32 run = mask >> std::countr_zero(mask);
    const bool fits =
        (run & (run + 1)) == 0 && std::popcount(mask) <= 8 && (mask & ~pixel_bits) == 0 && (mask & used) == 0;
    used |= mask;
    return fits;
}

// Whether SDL's conversion can read this layout: 8-bit with a palette, or 2 to 4 bytes a
// pixel whose channels are disjoint runs of up to 8 bits. Decoders give nothing else; SDL
// reads outside its tables on anything else.
static bool convertible_layout(const SDL_PixelFormat* format)
{
    if (format->palette != nullptr) {
        return format->BitsPerPixel == 8 && format->BytesPerPixel == 1;
    }
    if (format->BytesPerPixel < 2 || format->BytesPerPixel > 4 ||
        (format->BitsPerPixel + 7) / 8 != format->BytesPerPixel) {
        return false;
    }
    const Uint32 pixel_bits = format->BitsPerPixel >= 32 ? 0xFFFFFFFFu : (Uint32(1) << format->BitsPerPixel) - 1;
    Uint32 used = 0;
    return convertible_mask(format->Rmask, pixel_bits, used) && convertible_mask(format->Gmask, pixel_bits, used) &&
           convertible_mask(format->Bmask, pixel_bits, used) &&
           (format->Amask == 0 || convertible_mask(format->Amask, pixel_bits, used));
}

// Four bytes a pixel, each colour a whole byte of its own, in any order: the layouts decoders
// give most, and the only one a browser's decoder gives.
static bool whole_byte_channels(const SDL_PixelFormat* format)
{
    return format->palette == nullptr && format->BytesPerPixel == 4 && whole_byte_mask(format->Rmask) &&
           whole_byte_mask(format->Gmask) && whole_byte_mask(format->Bmask);
}

// Reads such a picture's channels straight into pixel words, locking it where SDL asks for
// that (a browser's surfaces are read back from their canvas then).
static bool copy_whole_byte_channels(SDL_Surface* image, std::string& why)
{
    if (SDL_MUSTLOCK(image) && SDL_LockSurface(image) != 0) {
        why = std::string("cannot read the picture: ") + SDL_GetError();
        return false;
    }
    const SDL_PixelFormat* format = image->format;
    const int red = std::countr_zero(format->Rmask), green = std::countr_zero(format->Gmask),
              blue = std::countr_zero(format->Bmask);
    for (int r = 0; r < GRID_HEIGHT; ++r) {
        const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(image->pixels) + r * image->pitch);
        for (int c = 0; c < GRID_WIDTH; ++c) {
            background[r * GRID_WIDTH + c] =
                (row[c] >> red & 0xFF) << 16 | (row[c] >> green & 0xFF) << 8 | (row[c] >> blue & 0xFF);
        }
    }
    if (SDL_MUSTLOCK(image)) {
        SDL_UnlockSurface(image);
    }
    return true;
}

bool set_background(SDL_Surface* image, std::string& why)
{
    if (image->w != GRID_WIDTH || image->h != GRID_HEIGHT) {
        why = size_refusal(image->w, image->h);
        return false;
    }
    if (!convertible_layout(image->format)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the picture's pixels (%d bits, masks %08X/%08X/%08X/%08X) cannot be converted",
                      image->format->BitsPerPixel, image->format->Rmask, image->format->Gmask, image->format->Bmask,
                      image->format->Amask);
        why = text;
        return false;
    }
    // Transparency plays no part in a background: the colour key and alpha are dropped
    // first, so the colours are copied as they are, never blended.
    SDL_SetColorKey(image, 0, 0);
    SDL_SetAlpha(image, 0, SDL_ALPHA_OPAQUE);
    if (whole_byte_channels(image->format)) {
        return copy_whole_byte_channels(image, why);
    }
    // Any other layout goes through SDL's own conversion, which reads the image through its
    // real format, palette and byte order alike, into a surface of pixel words.
    SDL_Surface* converted =
        SDL_CreateRGBSurface(SDL_SWSURFACE, GRID_WIDTH, GRID_HEIGHT, 32, RED_MASK, GREEN_MASK, BLUE_MASK, 0);
    if (converted == nullptr || SDL_BlitSurface(image, nullptr, converted, nullptr) != 0) {
        why = std::string("cannot convert the picture: ") + SDL_GetError();
        SDL_FreeSurface(converted);
        return false;
    }
    for (int r = 0; r < GRID_HEIGHT; ++r) {
        const auto* row =
            reinterpret_cast<const Pixel*>(static_cast<const Uint8*>(converted->pixels) + r * converted->pitch);
        std::transform(row, row + GRID_WIDTH, background + r * GRID_WIDTH, [](Pixel p) { return p & COLOUR_BITS; });
    }
    SDL_FreeSurface(converted);
    return true;
}

bool load_background(const char* file_name, std::string& why)
{
    std::vector<unsigned char> bytes;
    if (!read_picture_file(file_name, LARGEST_FILE, bytes, why)) {
        return false;
    }
    PictureHeader header{};
    if (!read_picture_header(bytes.data(), bytes.size(), header, why)) {
        return false;
    }
    if (header.width != GRID_WIDTH || header.height != GRID_HEIGHT) {
        why = size_refusal(header.width, header.height);
        return false;
    }
    // The decoder gives CMYK JPEGs as inverted, reordered channels that no format describes.
    if (header.components == 4) {
        why = "CMYK JPEG pictures are not supported; save it as RGB";
        return false;
    }
    SDL_Surface* image = decode_picture(file_name, bytes, header, why);
    if (image == nullptr) {
        return false;
    }
    const bool loaded = set_background(image, why);
    SDL_FreeSurface(image);
    return loaded;
}

static Pixel shade_pixel(Pixel under, int shade)
{
    const int red = std::clamp(static_cast<int>(under >> 16 & 0xFF) + shade, 0, BRIGHTEST);
    const int green = std::clamp(static_cast<int>(under >> 8 & 0xFF) + shade, 0, BRIGHTEST);
    const int blue = std::clamp(static_cast<int>(under & 0xFF) + shade, 0, BRIGHTEST);
    return static_cast<Pixel>(red << 16 | green << 8 | blue);
}

void shade_frame(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch)
{
    chosen_path().shade(field, picture, pixels, pitch);
}

void shade_frame_plain(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch)
{
    for (int r = DRAWN_FIRST_ROW; r <= DRAWN_LAST_ROW; ++r) {
        const std::int16_t* __restrict heights = field + r * GRID_WIDTH;
        const Pixel* __restrict under = picture + r * GRID_WIDTH;
        Pixel* __restrict out = reinterpret_cast<Pixel*>(static_cast<Uint8*>(pixels) + r * pitch);
        // The slope to the right, in 16 bits, brightens or darkens all three channels alike.
        for (int c = DRAWN_FIRST_COLUMN; c <= DRAWN_LAST_COLUMN; ++c) {
            out[c] = shade_pixel(under[c], static_cast<std::int16_t>(heights[c] - heights[c + 1]));
        }
    }
}
