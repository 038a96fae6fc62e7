// Decoding the picture file with SDL_image, which reads JPEG, PNG, GIF and BMP alike.

#include "platform.h"
#include "ripples.h"

#include <SDL.h>
#include <SDL_image.h>

SDL_Surface* decode_picture(const char*, const std::vector<unsigned char>& bytes, const PictureHeader& header,
                            std::string& why)
{
    SDL_Surface* image = IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), int(bytes.size())), 1);
    if (image == nullptr) {
        why = std::string("cannot decode the ") + header.format + " picture: " + IMG_GetError();
    }
    return image;
}
