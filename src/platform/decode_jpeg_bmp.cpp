// Decoding the picture file where SDL_image is not to be had (the Windows build): JPEG row by
// row through libjpeg-turbo, BMP through SDL's own loader. PNG and GIF are refused.

#include "platform.h"
#include "ripples.h"

#include <SDL.h>

#include <cstring>

bool fit_picture(const char*, const std::vector<unsigned char>& bytes, const PictureHeader& header, std::string& why)
{
    if (std::strcmp(header.format, "JPEG") == 0) {
        return fit_jpeg(bytes, header, why);
    }
    if (std::strcmp(header.format, "BMP") != 0) {
        why = std::string("this build reads JPEG and BMP pictures only, not ") + header.format + "; save it as JPEG";
        return false;
    }
    if (!small_enough_to_decode_whole(header, LARGEST_WHOLE_PICTURE, why)) {
        return false;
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
