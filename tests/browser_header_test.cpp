// A browser's pictures: the header read from the file's start as far as it reaches and no
// further, a JPEG's frame header found after any amount of metadata, and a broken file
// refused from its first bytes.

#include "decoders.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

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

// An AVIF's boxes: the largest of its image spatial extents is its size, whatever their
// sides (up to 2^32 - 1, whose products overflow a signed 64-bit word).
Bytes box(const char* type, const Bytes& payload)
{
    return be32(std::uint32_t(payload.size() + 8)) + Bytes(type, type + 4) + payload;
}

Bytes avif_with_extents(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& extents)
{
    Bytes ipco;
    for (const auto& [width, height] : extents) {
        ipco = ipco + box("ispe", be32(0) + be32(width) + be32(height));
    }
    return box("ftyp", Bytes{'a', 'v', 'i', 'f', 0, 0, 0, 0, 'm', 'i', 'f', '1'}) +
           box("meta", be32(0) + box("iprp", box("ipco", ipco)));
}

TEST(BrowserHeader, AnAvifIsAsLargeAsItsLargestExtent)
{
    const struct {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> extents;
        std::int64_t width, height;
    } cases[] = {
        {{{500, 300}}, 500, 300},
        {{{256, 256}, {4000, 3000}, {512, 512}}, 4000, 3000},
        {{{0xFFFFFFFF, 0xFFFFFFFF}, {4000, 3000}}, 0xFFFFFFFF, 0xFFFFFFFF},
        {{{4000, 3000}, {0xFFFFFFFF, 0xFFFFFFFF}}, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        const HeaderRead header = read_header_of(avif_with_extents(c.extents));
        EXPECT_TRUE(header.read) << header.why;
        EXPECT_EQ(header.picture.width, c.width);
        EXPECT_EQ(header.picture.height, c.height);
    }
}

} // namespace
