// Decoding the picture file on a desktop with SDL_image, which reads JPEG, PNG, GIF and BMP
// alike, whole; a JPEG larger than the window is decoded row by row instead, shrunk as it is.

#include "platform.h"
#include "ripples.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

// SDL_image's GIF decoder crashes on an image 16384 pixels wide or wider.
constexpr int WIDEST_GIF = 16383;

bool fit_picture(const char*, const std::vector<unsigned char>& bytes, const PictureHeader& header, std::string& why)
{
    if (std::strcmp(header.format, "JPEG") == 0 && fit_reduces(header.width, header.height, header.orientation)) {
        return fit_jpeg(bytes, header, why);
    }
    if (!small_enough_to_decode_whole(header, LARGEST_WHOLE_PICTURE, why)) {
        return false;
    }
    if (std::strcmp(header.format, "GIF") == 0 && header.width > WIDEST_GIF) {
        why = "the GIF picture is " + std::to_string(header.width) + " pixels wide, more than the " +
              std::to_string(WIDEST_GIF) + " it may have here; save it as PNG";
        return false;
    }
    SDL_Surface* image = IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), int(bytes.size())), 1);
    if (image == nullptr) {
        why = std::string("cannot decode the ") + header.format + " picture: " + IMG_GetError();
        return false;
    }
    const bool fitted = set_background(image, header.orientation, why);
    SDL_FreeSurface(image);
    return fitted;
}
