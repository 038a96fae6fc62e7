// libFuzzer target: the picture header reader on any bytes. It must never read outside them,
// and whatever it accepts must be a size a picture can have, turned by one of EXIF's
// orientations.

#include "ripples.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    PictureHeader header{};
    std::string why;
    if (read_picture_header(data, size, header, why)) {
        constexpr std::int64_t LARGEST_SIDE = 0xFFFFFFFF; // a PNG's
        if (header.width < 0 || header.width > LARGEST_SIDE || header.height < 0 || header.height > LARGEST_SIDE ||
            header.orientation < 1 || header.orientation > 8) {
            std::abort();
        }
    } else if (why.empty()) {
        std::abort(); // a refusal always says why
    }
    return 0;
}
