// The picture: the background under the water, and the shaded frame drawn over it.

#include "paths.h"
#include "platform.h"
#include "ripples.h"

#include <SDL.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <vector>

alignas(64) Pixel background[GRID_CELLS]; // aligned as the height buffers are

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

// Reads such a picture's channels straight into pixel words, a row at a time, locking it
// where SDL asks for that (a browser's surfaces are read back from their canvas then).
static bool fit_whole_byte_channels(SDL_Surface* image, PictureFit& fit, std::string& why)
{
    if (SDL_MUSTLOCK(image) && SDL_LockSurface(image) != 0) {
        why = std::string("cannot read the picture: ") + SDL_GetError();
        return false;
    }
    const SDL_PixelFormat* format = image->format;
    const int red = std::countr_zero(format->Rmask), green = std::countr_zero(format->Gmask),
              blue = std::countr_zero(format->Bmask);
    std::vector<Pixel> words(std::size_t(image->w));
    for (int r = 0; r < image->h; ++r) {
        const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(image->pixels) + r * image->pitch);
        std::transform(row, row + image->w, words.begin(), [=](Uint32 p) {
            return (p >> red & 0xFF) << 16 | (p >> green & 0xFF) << 8 | (p >> blue & 0xFF);
        });
        fit.add_row(words.data());
    }
    if (SDL_MUSTLOCK(image)) {
        SDL_UnlockSurface(image);
    }
    return true;
}

// SDL 1.2's rectangles start at most 32767 rows down: a taller picture is converted through
// views of it of that many rows at most, each a surface of its own on the same pixels.
constexpr int BAND_ROWS = 32768;

static SDL_Surface* band_of(SDL_Surface* image, int first_row)
{
    const SDL_PixelFormat* format = image->format;
    SDL_Surface* band =
        SDL_CreateRGBSurfaceFrom(static_cast<Uint8*>(image->pixels) + first_row * image->pitch, image->w,
                                 std::min(BAND_ROWS, image->h - first_row), format->BitsPerPixel, image->pitch,
                                 format->Rmask, format->Gmask, format->Bmask, format->Amask);
    if (band != nullptr && format->palette != nullptr) {
        SDL_SetColors(band, format->palette->colors, 0, format->palette->ncolors);
    }
    return band;
}

// Any other layout goes through SDL's own conversion, which reads the image through its real
// format, palette and byte order alike, a row at a time into a row of pixel words.
static bool fit_converted(SDL_Surface* image, PictureFit& fit, std::string& why)
{
    SDL_Surface* converted = SDL_CreateRGBSurface(SDL_SWSURFACE, image->w, 1, 32, RED_MASK, GREEN_MASK, BLUE_MASK, 0);
    if (converted == nullptr) {
        why = std::string("cannot convert the picture: ") + SDL_GetError();
        return false;
    }
    bool blitted = true;
    for (int first = 0; first < image->h && blitted; first += BAND_ROWS) {
        SDL_Surface* band = first == 0 ? image : band_of(image, first);
        blitted = band != nullptr;
        for (int r = 0; blitted && r < std::min(BAND_ROWS, image->h - first); ++r) {
            SDL_Rect row{0, Sint16(r), Uint16(image->w), 1};
            blitted = SDL_BlitSurface(band, &row, converted, nullptr) == 0;
            if (blitted) {
                fit.add_row(static_cast<const Pixel*>(converted->pixels));
            }
        }
        if (band != image && band != nullptr) {
            SDL_FreeSurface(band);
        }
    }
    if (!blitted) {
        why = std::string("cannot convert the picture: ") + SDL_GetError();
    }
    SDL_FreeSurface(converted);
    return blitted;
}

bool set_background(SDL_Surface* image, int orientation, std::string& why)
{
    if (image->w <= 0 || image->h <= 0) {
        why = "the picture has no pixels";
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
    // first, so the colours are copied as they are, never blended. (A browser's SDL has no
    // colour keys, and says so when asked to drop one.)
    if ((image->flags & SDL_SRCCOLORKEY) != 0) {
        SDL_SetColorKey(image, 0, 0);
    }
    SDL_SetAlpha(image, 0, SDL_ALPHA_OPAQUE);
    PictureFit fit(image->w, image->h, orientation);
    return whole_byte_channels(image->format) ? fit_whole_byte_channels(image, fit, why)
                                              : fit_converted(image, fit, why);
}

bool small_enough_to_read(long long file_size, std::size_t largest, std::string& why)
{
    if (file_size <= static_cast<long long>(largest)) {
        return true;
    }
    why = "the file is " + std::to_string(file_size) + " bytes, more than the " + std::to_string(largest) +
          " a picture may take";
    return false;
}

bool small_enough_to_decode_whole(const PictureHeader& header, long long largest, std::string& why)
{
    // Each side may be up to 2^32: their product is not formed where it could overflow.
    if (header.height == 0 || header.width <= largest / header.height) {
        return true;
    }
    char most[32];
    std::snprintf(most, sizeof most, "%.1f", double(largest) / 1e6);
    why = std::string("the ") + header.format + " picture is " + std::to_string(header.width) + " x " +
          std::to_string(header.height) + " pixels, more than the " + most + " megapixels it may have here";
    if (std::string(header.format) != "JPEG") {
        why += "; as a JPEG it may be larger";
    }
    return false;
}

bool read_picture(const char* file_name, std::vector<unsigned char>& bytes, PictureHeader& header, std::string& why)
{
    if (!read_picture_file(file_name, LARGEST_PICTURE_FILE, bytes, why) ||
        !read_picture_header(bytes.data(), bytes.size(), header, why)) {
        return false;
    }
    if (header.width == 0 || header.height == 0) {
        why = "the picture is " + std::to_string(header.width) + " x " + std::to_string(header.height) +
              " pixels, it has none to show";
        return false;
    }
    // The decoder gives CMYK JPEGs as inverted, reordered channels that no format describes.
    if (header.components == 4) {
        why = "CMYK JPEG pictures are not supported; save it as RGB";
        return false;
    }
    return true;
}

bool load_background(const char* file_name, std::string& why)
{
    std::vector<unsigned char> bytes;
    PictureHeader header{};
    return read_picture(file_name, bytes, header, why) && fit_picture(file_name, bytes, header, why);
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
