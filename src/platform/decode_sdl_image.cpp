// A Unix desktop's pictures: every format through the road's decoders, and SDL_image for a
// JPEG shown as it is stored (500 x 300 and upright), which it decodes whole from the file.

#include "decoding_process.h"
#include "picture_input.h"
#include "platform.h"

#include <SDL.h>
#include <SDL_image.h>
#include <algorithm>
#include <sched.h>

namespace {

PictureInput& input_of(SDL_RWops* context)
{
    return *static_cast<PictureInput*>(context->hidden.unknown.data1);
}

int seek(SDL_RWops* context, int offset, int whence)
{
    PictureInput& input = input_of(context);
    const std::int64_t from = whence == RW_SEEK_CUR ? input.position() : whence == RW_SEEK_END ? input.size() : 0;
    const std::int64_t to = from + offset;
    if (to < 0 || to > INT32_MAX || !input.seek_to(to)) {
        SDL_SetError("cannot seek in the file");
        return -1;
    }
    return int(to);
}

int read(SDL_RWops* context, void* into, int size, int count)
{
    if (size <= 0 || count <= 0) {
        return 0;
    }
    PictureInput& input = input_of(context);
    const std::size_t got = input.read(static_cast<unsigned char*>(into), std::size_t(size) * std::size_t(count));
    if (!input.error.empty()) {
        SDL_SetError("cannot read the file: %s", input.error.c_str());
        return -1;
    }
    return int(got / std::size_t(size));
}

int write(SDL_RWops*, const void*, int, int)
{
    SDL_SetError("the picture is read only");
    return -1;
}

int close(SDL_RWops* context)
{
    SDL_FreeRW(context);
    return 0;
}

// The input as SDL reads files; closing it leaves the input open.
SDL_RWops* rwops_over(PictureInput& input)
{
    SDL_RWops* context = SDL_AllocRW();
    if (context != nullptr) {
        context->seek = seek;
        context->read = read;
        context->write = write;
        context->close = close;
        context->hidden.unknown.data1 = &input;
    }
    return context;
}

SDL_Surface* decode_whole(PictureInput& input, const char* format, std::string& why)
{
    SDL_RWops* file = rwops_over(input);
    SDL_Surface* image = file == nullptr ? nullptr : IMG_Load_RW(file, 1);
    if (image == nullptr) {
        why = std::string("cannot decode the ") + format + " picture: " + IMG_GetError();
    }
    return image;
}

} // namespace

PlatformDecoder sdl_image_decoder()
{
    // The cores this process may run on (taskset, a container's cpuset), not all the machine has.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
    return PlatformDecoder{decode_whole, StoredPicture::Holding::decoded_first, true, unsigned(std::max(cores, 1))};
}

PlatformDecoder platform_decoder(const char*)
{
    return sdl_image_decoder();
}
