// Decoding the picture file where SDL_image is not to be had (the Windows build): JPEG through
// libjpeg-turbo, BMP through SDL's own loader. PNG and GIF are refused.

#include "platform.h"
#include "ripples.h"

#include <SDL.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back
// to the decoder with the message kept.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

void on_jpeg_error(j_common_ptr decoder)
{
    auto* errors = reinterpret_cast<JpegErrors*>(decoder->err);
    errors->manager.format_message(decoder, errors->message);
    std::longjmp(errors->back, 1);
}

// Warnings, such as a file cut short, are not failures: libjpeg fills in what is missing, as
// other decoders do.
void on_jpeg_warning(j_common_ptr, int)
{
}

// RGB bytes, three a pixel, in an SDL surface of that layout. Nothing in here owns memory
// that a jump out of libjpeg would leak but the surface, which is freed there.
SDL_Surface* decode_jpeg(const std::vector<unsigned char>& bytes, std::string& why)
{
    jpeg_decompress_struct decoder{};
    JpegErrors errors{};
    decoder.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = on_jpeg_error;
    errors.manager.emit_message = on_jpeg_warning;
    SDL_Surface* volatile image = nullptr;
    if (setjmp(errors.back) != 0) {
        jpeg_destroy_decompress(&decoder);
        SDL_FreeSurface(image);
        why = std::string("cannot decode the JPEG picture: ") + errors.message;
        return nullptr;
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&decoder, TRUE);
    decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder);
    image = SDL_CreateRGBSurface(SDL_SWSURFACE, int(decoder.output_width), int(decoder.output_height), 24, 0x0000FF,
                                 0x00FF00, 0xFF0000, 0);
    if (image == nullptr) {
        jpeg_destroy_decompress(&decoder);
        why = std::string("cannot decode the JPEG picture: ") + SDL_GetError();
        return nullptr;
    }
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = static_cast<JSAMPROW>(image->pixels) + decoder.output_scanline * unsigned(image->pitch);
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return image;
}

} // namespace

SDL_Surface* decode_picture(const char*, const std::vector<unsigned char>& bytes, const PictureHeader& header,
                            std::string& why)
{
    if (std::strcmp(header.format, "JPEG") == 0) {
        return decode_jpeg(bytes, why);
    }
    if (std::strcmp(header.format, "BMP") == 0) {
        SDL_Surface* image = SDL_LoadBMP_RW(SDL_RWFromConstMem(bytes.data(), int(bytes.size())), 1);
        if (image == nullptr) {
            why = std::string("cannot decode the BMP picture: ") + SDL_GetError();
        }
        return image;
    }
    why = std::string("this build reads JPEG and BMP pictures only, not ") + header.format + "; save it as JPEG";
    return nullptr;
}
