// Rows of a picture the platform decoded whole as an SDL surface (SDL_image, a browser): the
// decode asked of it, and its rows read in whatever layout it came, transparency over black.

#include "decoders.h"

#include <SDL.h>

#include <algorithm>
#include <bit>
#include <cstdio>

namespace {

// A channel mask SDL converts from: one run of at most 8 bits, inside the pixel.
bool convertible_mask(Uint32 mask, Uint32 pixel_bits, Uint32& used)
{
    const bool fits = one_run_mask(mask) && std::popcount(mask) <= 8 && (mask & ~pixel_bits) == 0 && (mask & used) == 0;
    used |= mask;
    return fits;
}

// Whether SDL's conversion can read this layout: 8-bit with a palette, or 2 to 4 bytes a
// pixel whose channels are disjoint runs of up to 8 bits. Decoders give nothing else; SDL
// reads outside its tables on anything else.
bool convertible_layout(const SDL_PixelFormat* format)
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

// Four bytes a pixel, each channel a whole byte of its own, in any order: the layouts decoders
// give most, and the only one a browser's decoder gives.
bool whole_byte_channels(const SDL_PixelFormat* format)
{
    return format->palette == nullptr && format->BytesPerPixel == 4 && whole_byte_mask(format->Rmask) &&
           whole_byte_mask(format->Gmask) && whole_byte_mask(format->Bmask) &&
           (format->Amask == 0 || whole_byte_mask(format->Amask));
}

constexpr Uint32 ALPHA_MASK = 0xFF000000;

} // namespace

SurfaceRows::SurfaceRows(SDL_Surface* image) : image_(image)
{
}

SurfaceRows::~SurfaceRows()
{
    if (locked_) {
        SDL_UnlockSurface(image_);
    }
    if (converted_ != nullptr) {
        SDL_FreeSurface(converted_);
    }
    SDL_FreeSurface(image_);
}

int SurfaceRows::width() const
{
    return image_->w;
}

int SurfaceRows::height() const
{
    return image_->h;
}

bool SurfaceRows::start(std::string& why)
{
    const SDL_PixelFormat* format = image_->format;
    if (!convertible_layout(format)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the picture's pixels (%d bits, masks %08X/%08X/%08X/%08X) cannot be converted",
                      format->BitsPerPixel, format->Rmask, format->Gmask, format->Bmask, format->Amask);
        why = text;
        return false;
    }
    row_.resize(std::size_t(image_->w));
    read_straight_ = whole_byte_channels(format);
    if (read_straight_) {
        // A browser's surfaces are read back from their canvas when locked.
        locked_ = SDL_MUSTLOCK(image_);
        if (locked_ && SDL_LockSurface(image_) != 0) {
            locked_ = false;
            why = std::string("cannot read the picture: ") + SDL_GetError();
            return false;
        }
        return true;
    }
    if (image_->h > MOST_CONVERTED_ROWS) {
        why = "the picture is " + std::to_string(image_->h) + " rows tall, more than the " +
              std::to_string(MOST_CONVERTED_ROWS) + " SDL converts";
        return false;
    }
    // Alpha is copied as it is (no blending), for the composite over black below; pixels of the
    // colour key are skipped by the blit and stay as the row was cleared, black.
    SDL_SetAlpha(image_, 0, SDL_ALPHA_OPAQUE);
    converted_ = SDL_CreateRGBSurface(SDL_SWSURFACE, image_->w, 1, 32, RED_MASK, GREEN_MASK, BLUE_MASK,
                                      format->Amask != 0 ? ALPHA_MASK : 0);
    if (converted_ == nullptr) {
        why = std::string("cannot convert the picture: ") + SDL_GetError();
        return false;
    }
    return true;
}

const Pixel* SurfaceRows::read_row(std::string& why)
{
    const SDL_PixelFormat* format = image_->format;
    const int r = next_row_++;
    if (read_straight_) {
        const int red = std::countr_zero(format->Rmask), green = std::countr_zero(format->Gmask),
                  blue = std::countr_zero(format->Bmask);
        const bool alpha = format->Amask != 0;
        const int opacity = alpha ? std::countr_zero(format->Amask) : 0;
        const auto* in = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(image_->pixels) + r * image_->pitch);
        std::transform(in, in + image_->w, row_.begin(), [=](Uint32 p) {
            const unsigned a = alpha ? p >> opacity & 0xFF : 0xFF;
            return Pixel(over_black(p >> red & 0xFF, a) << 16 | over_black(p >> green & 0xFF, a) << 8 |
                         over_black(p >> blue & 0xFF, a));
        });
        return row_.data();
    }
    auto* words = static_cast<Pixel*>(converted_->pixels);
    std::fill(words, words + image_->w, Pixel(0));
    SDL_Rect row{0, Sint16(r), Uint16(image_->w), 1};
    if (SDL_BlitSurface(image_, &row, converted_, nullptr) != 0) {
        why = std::string("cannot convert the picture: ") + SDL_GetError();
        return nullptr;
    }
    const bool alpha = format->Amask != 0;
    std::transform(words, words + image_->w, row_.begin(), [=](Pixel p) {
        const unsigned a = alpha ? p >> 24 : 0xFF;
        return Pixel(over_black(p >> 16 & 0xFF, a) << 16 | over_black(p >> 8 & 0xFF, a) << 8 | over_black(p & 0xFF, a));
    });
    return row_.data();
}

bool decode_on_platform(const PlatformDecoder& platform, PictureInput& input, const char* format,
                        std::optional<SurfaceRows>& rows, int& width, int& height, std::string& why)
{
    if (!input.seek_to(0)) {
        why = input.error;
        return false;
    }
    SDL_Surface* image = platform.decode(input, format, why);
    if (image == nullptr) {
        return false;
    }
    rows.emplace(image);
    width = rows->width();
    height = rows->height();
    if (width <= 0 || height <= 0) {
        why = "the picture has no pixels";
        return false;
    }
    return rows->start(why);
}
