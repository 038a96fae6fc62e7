// A browser's pictures: the header read from the file's start as far as it reaches and no
// further, a JPEG's frame header found after any amount of metadata, and a broken file
// refused from its first bytes.

#include "decoders.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

SDL_Surface* never_decodes(PictureInput&, const char*, std::string&)
{
    return nullptr;
}

// A JPEG's start: its segments of metadata, filler bytes in all, then its frame header.
Bytes jpeg_start(std::size_t metadata, int width, int height)
{
    Bytes file{0xFF, 0xD8};
    for (std::size_t left = metadata; left > 0;) {
        const std::size_t payload = std::min<std::size_t>(left, 65533);
        file = file + Bytes{0xFF, 0xEF} + be16(int(payload) + 2) + Bytes(payload, ' ');
        left -= payload;
    }
    return file + Bytes{0xFF, 0xC0} + be16(17) + Bytes{8} + be16(height) + be16(width) + Bytes(10, 0);
}

// What read_header made of the bytes, and how far into them it read.
struct HeaderRead {
    bool read;
    StoredPicture picture;
    std::string why;
    std::int64_t reached;
};

HeaderRead read_header_of(const Bytes& bytes)
{
    auto input = std::make_unique<MemoryInput>(bytes);
    const MemoryInput& reading = *input;
    std::string why;
    const std::unique_ptr<PictureDecoder> decoder =
        decoder_for(std::move(input), PlatformDecoder{never_decodes, StoredPicture::Holding::in_browser, false}, why);
    HeaderRead result{false, {}, why, 0};
    if (decoder != nullptr) {
        result.read = decoder->read_header(result.picture, result.why);
    }
    result.reached = reading.position();
    return result;
}

TEST(BrowserHeader, AJpegFrameHeaderIsFoundAfterAnyMetadataWithNoReasonLeftOver)
{
    for (const std::size_t metadata :
         {std::size_t(0), std::size_t(100) << 10, std::size_t(700) << 10, std::size_t(5) << 20}) {
        const HeaderRead header = read_header_of(jpeg_start(metadata, 640, 410) + Bytes(1000, 0));
        EXPECT_TRUE(header.read) << metadata << " bytes of metadata: " << header.why;
        EXPECT_EQ(header.why, "") << metadata;
        EXPECT_EQ(header.picture.width, 640) << metadata;
        EXPECT_EQ(header.picture.height, 410) << metadata;
    }
}

TEST(BrowserHeader, ABrokenJpegIsRefusedFromItsFirstBytes)
{
    const struct {
        Bytes start;
        const char* why;
    } cases[] = {
        {{0xFF, 0xD8, 0x00}, "the JPEG header is broken or cut short"},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01}, "the JPEG header is broken or cut short"},
        {{0xFF, 0xD8, 0xFF, 0xDA}, "the JPEG has no frame header before its data"},
    };
    for (const auto& c : cases) {
        const HeaderRead header = read_header_of(c.start + Bytes(std::size_t(8) << 20, 0));
        EXPECT_FALSE(header.read);
        EXPECT_EQ(header.why, c.why);
        EXPECT_LE(header.reached, 64 << 10) << c.why;
    }
    // Cut short where the file ends, however far in.
    const Bytes whole = jpeg_start(std::size_t(700) << 10, 640, 410);
    const HeaderRead cut = read_header_of(Bytes(whole.begin(), whole.end() - 12));
    EXPECT_FALSE(cut.read);
    EXPECT_EQ(cut.why, "the JPEG header is cut short");
}

} // namespace
