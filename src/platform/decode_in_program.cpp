// The picture on Windows and in a browser: decoded in the program itself, once the window is
// open (and in the page's worker, when it is asked). Windows has no fork to start the decoders
// in a process of their own cheaply, and the page is held by the browser's own sandbox.

#include "platform.h"

namespace {

std::string begun_file;

} // namespace

void begin_picture(const char* file_name)
{
    begun_file = file_name;
}

bool finish_picture(std::string& why)
{
    const std::unique_ptr<PictureDecoder> decoder = open_picture(begun_file.c_str(), why);
    return decoder != nullptr && load_background(*decoder, why, DECODING_THREAD);
}
