// libFuzzer target: any bytes as a picture file, through the whole road as the demo takes it:
// the decoder its first bytes choose reads the header, the plan decides, and what is planned is
// decoded and fitted. Nothing may read outside what it was given, and every refusal says why.
// Decoded here, where the fuzzer sees what the decoders do, and one input in four (by its bytes,
// so a crash replays) again in the decoding process the desktop uses, which must show it or
// refuse it with a reason as here, never be stopped by its filter or its limits. (Not always
// the same way: a broken HEIC tile leaves libde265's planes as memory happened to be.) Forking
// a sanitized fuzzer costs more than most of its inputs.

#include "decoding_process.h"
#include "pictures.h"

#include <cstdio>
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
    const bool shown = decode_background(*decoder, picture, plan, why);
    if (!shown && why.empty()) {
        std::abort();
    }
    std::uint32_t hash = 2166136261u; // FNV-1a
    for (const unsigned char byte : bytes) {
        hash = (hash ^ byte) * 16777619u;
    }
    if (hash % 4 != 0) {
        return 0;
    }

    std::string child_why;
    // Within the fuzzer's own time-out. Forked from a fuzzer whose threads may hold the
    // sanitizer's locks, a child can hang, which the demo, forking before it has any thread,
    // never meets: its time running out is no fault found.
    DecodingLimits quick = largest_decoding_limits();
    quick.seconds = 5;
    const DecodingJob job{.decoder = [&](std::string& reason) { return decoder_of(bytes, reason); },
                          .limits = [&](const StoredPicture&, const PicturePlan&) { return quick; },
                          .unplanned = quick};
    DecodingChild child = start_decoding(job);
    const DecodingEnd end = finish_decoding(child, child_why);
    if (end != DecodingEnd::shown && end != DecodingEnd::refused && end != DecodingEnd::over_time) {
        std::fprintf(stderr, "in the program: %s; in its own process: %s\n", shown ? "shown" : why.c_str(),
                     child_why.c_str());
        std::abort();
    }
    return 0;
}
