// Choosing the decoder by what the file starts with, whatever its name says.

#include "decoders.h"

#include <algorithm>
#include <iterator>

namespace {

bool starts_with(const unsigned char* bytes, std::size_t size, const char* magic, std::size_t count)
{
    return size >= count && std::equal(magic, magic + count, reinterpret_cast<const char*>(bytes));
}

} // namespace

std::unique_ptr<PictureDecoder> decoder_for(std::unique_ptr<PictureInput> input, const DecoderChoices& choices,
                                            std::string& why)
{
    unsigned char first[8];
    const std::size_t got = input->read(first, sizeof first);
    if (!input->error.empty() || !input->seek_to(0)) {
        why = input->error;
        return nullptr;
    }
    if (starts_with(first, got, "\xFF\xD8", 2)) {
        return jpeg_decoder(std::move(input), choices);
    }
    if (starts_with(first, got, "\x89PNG\r\n\x1A\n", 8)) {
        return png_decoder(std::move(input), choices);
    }
    if (starts_with(first, got, "GIF87a", 6) || starts_with(first, got, "GIF89a", 6)) {
        return gif_decoder(std::move(input), choices);
    }
    if (starts_with(first, got, "BM", 2)) {
        return bmp_decoder(std::move(input), choices);
    }
    why = got == 0 ? "the file is empty" : "not a JPEG, PNG, GIF or BMP picture";
    return nullptr;
}
