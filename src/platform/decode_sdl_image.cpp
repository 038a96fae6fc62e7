// Decoding the picture file on a desktop with SDL_image, which reads JPEG, PNG, GIF and BMP
// alike, whole; a JPEG larger than the window is decoded row by row instead, shrunk as it is.

#include "platform.h"
#include "ripples.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

// SDL_image makes no surface 16384 pixels wide or wider ("Out of memory"), and its GIF decoder
// crashes on one.
constexpr int WIDEST_WHOLE_PICTURE = 16383;

bool fit_picture(const char*, const std::vector<unsigned char>& bytes, const PictureHeader& header, std::string& why)
{
    if (std::strcmp(header.format, "JPEG") == 0 &&
        fit_reduces(int(header.width), int(header.height), header.orientation)) {
        return fit_jpeg(bytes, header, why);
    }
    if (!small_enough_to_decode_whole(header, LARGEST_WHOLE_PICTURE, why)) {
        return false;
    }
    if (header.width > WIDEST_WHOLE_PICTURE) {
        why = std::string("the ") + header.format + " picture is " + std::to_string(header.width) +
              " pixels wide, more than the " + std::to_string(WIDEST_WHOLE_PICTURE) + " it may have here";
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
