// Decoding the picture file where SDL_image is not to be had (the Windows build): JPEG row by
// row through libjpeg-turbo, PNG through libpng, BMP through SDL's own loader. GIF is refused.

#include "platform.h"
#include "ripples.h"

#include <SDL.h>

#include <cstring>
#include <png.h>

namespace {

// A PNG decoded whole by libpng, four bytes a pixel in R-G-B-A order; the alpha is dropped, as
// everywhere, so the colours are the ones stored, never blended.
bool fit_png(const std::vector<unsigned char>& bytes, std::string& why)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        why = std::string("cannot decode the PNG picture: ") + image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        why = std::string("cannot decode the PNG picture: ") + image.message;
        png_image_free(&image);
        return false;
    }
    PictureFit fit(int(image.width), int(image.height), 1);
    std::vector<Pixel> row(image.width);
    for (png_uint_32 y = 0; y < image.height; ++y) {
        const png_byte* in = pixels.data() + std::size_t(y) * image.width * 4;
        for (png_uint_32 x = 0; x < image.width; ++x, in += 4) {
            row[x] = Pixel(in[0]) << 16 | Pixel(in[1]) << 8 | in[2];
        }
        fit.add_row(row.data());
    }
    return true;
}

} // namespace

bool fit_picture(const char*, const std::vector<unsigned char>& bytes, const PictureHeader& header, std::string& why)
{
    if (std::strcmp(header.format, "JPEG") == 0) {
        return fit_jpeg(bytes, header, why);
    }
    if (std::strcmp(header.format, "GIF") == 0) {
        why = "this build reads JPEG, PNG and BMP pictures, not GIF; save it as PNG";
        return false;
    }
    if (!small_enough_to_decode_whole(header, LARGEST_WHOLE_PICTURE, why)) {
        return false;
    }
    if (std::strcmp(header.format, "PNG") == 0) {
        return fit_png(bytes, why);
    }
    SDL_Surface* image = SDL_LoadBMP_RW(SDL_RWFromConstMem(bytes.data(), int(bytes.size())), 1);
    if (image == nullptr) {
        why = std::string("cannot decode the BMP picture: ") + SDL_GetError();
        return false;
    }
    const bool fitted = set_background(image, header.orientation, why);
    SDL_FreeSurface(image);
    return fitted;
}
