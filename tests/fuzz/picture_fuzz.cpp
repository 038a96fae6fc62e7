// libFuzzer target: any bytes as a picture file, through the whole road as the demo takes it:
// the decoder its first bytes choose reads the header, the plan decides, and what is planned is
// decoded and fitted. Nothing may read outside what it was given, and every refusal says why.

#include "pictures.h"

#include <cstdlib>

namespace {

// Pictures whose decoded rows hold more than this are only planned: decoding them whole teaches
// the fuzzer nothing more, and takes seconds under the sanitizers.
constexpr std::int64_t MOST_DECODED_PIXELS = 4'000'000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    const Bytes bytes(data, data + size);
    std::string why;
    const std::unique_ptr<PictureDecoder> decoder = decoder_of(bytes, why);
    StoredPicture picture;
    PicturePlan plan;
    if (decoder == nullptr || !decoder->read_header(picture, why) || !plan_picture(picture, plan, why)) {
        if (why.empty()) {
            std::abort(); // a refusal always says why
        }
        return 0;
    }
    if (picture.orientation < 1 || picture.orientation > 8) {
        std::abort();
    }
    const std::int64_t rows = (picture.height + plan.reduction - 1) / plan.reduction;
    const std::int64_t columns = (picture.width + plan.reduction - 1) / plan.reduction;
    if (rows * columns > MOST_DECODED_PIXELS) {
        return 0;
    }
    int width = 0, height = 0;
    if (!decoder->start(plan, width, height, why)) {
        return why.empty() ? (std::abort(), 0) : 0;
    }
    PictureFit fit(width, height, picture.orientation);
    for (int r = 0; r < height; ++r) {
        const Pixel* row = decoder->read_row(why);
        if (row == nullptr) {
            return why.empty() ? (std::abort(), 0) : 0;
        }
        fit.add_row(row);
    }
    return 0;
}
