// The page's worker: HEIC and TIFF, which browsers do not show, decoded and fitted by the
// desktop's own decoders (heic.cpp and tiff.cpp, over libheif, libde265, libtiff and Little CMS
// compiled to WebAssembly), off the page's own thread. The page mounts the visitor's file,
// which is then read a piece at a time as the decoder asks for it, never whole, and takes
// back the window's picture, or the one line that says why it cannot be shown.

#include "platform.h"
#include "ripples.h"

#include <emscripten.h>

#include <cstdint>
#include <string>

const DecodingThread DECODING_THREAD = DecodingThread::the_callers;

// Nothing is decoded whole by the platform here: HEIC and TIFF have decoders of their own.
PlatformDecoder platform_decoder(const char*)
{
    return PlatformDecoder{};
}

namespace {

// The picture as the page's canvas takes it: red, green, blue and an opaque alpha.
std::uint8_t decoded[GRID_CELLS * 4];

} // namespace

// Decodes and fits the picture at path into background, as the desktop does: nothing, or the
// one-line reason it cannot be shown (as the desktop says it, less the file's name).
extern "C" EMSCRIPTEN_KEEPALIVE const char* ripples_decode(const char* path)
{
    static std::string why;
    why.clear();
    if (load_picture(path, why)) {
        for (int i = 0; i < GRID_CELLS; ++i) {
            decoded[4 * i] = std::uint8_t(background[i] >> 16);
            decoded[4 * i + 1] = std::uint8_t(background[i] >> 8);
            decoded[4 * i + 2] = std::uint8_t(background[i]);
            decoded[4 * i + 3] = 255;
        }
    }
    return why.c_str();
}

// The last picture ripples_decode fitted, GRID_WIDTH x GRID_HEIGHT pixels of four bytes.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* ripples_decoded()
{
    return decoded;
}
