// The declared size of a picture, read from its header: each format's layout, and headers
// that are cut short, broken or lie about the size.

#include "ripples.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Takes the left side by value and appends to that copy, so the shared constants below can be
// chained without being changed.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// High byte first, as JPEG and PNG store numbers: 500 gives 0x01, 0xF4. Bits above the sixteenth
// are dropped.
Bytes be16(int value)
{
    return {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

Bytes le16(int value)
{
    return {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
}

// The conversion to 32 unsigned bits is modulo 2^32, so a negative height comes out in two's
// complement: -300 becomes 0xFFFFFED4, stored as D4 FE FF FF.
Bytes le32(std::int64_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 24)};
}

const Bytes SOI = {0xFF, 0xD8};
// A JPEG segment's length counts its own two bytes but not the marker: 16 is those 2 and the 14
// that follow.
const Bytes APP0 = Bytes{0xFF, 0xE0} + be16(16) + Bytes(14, 'J');
// This marker lies in the range 0xC0 to 0xCF among the frame markers, so a reader that took the
// whole range for frames would read a size out of the table.
const Bytes DHT = Bytes{0xFF, 0xC4} + be16(5) + Bytes{0, 1, 2};
const Bytes SOS = Bytes{0xFF, 0xDA} + be16(8) + Bytes(6, 0);

// The length is 2 for itself, 1 for the sample precision, 4 for the sides, 1 for the component
// count and 3 for each component: 17 for three of them. The height is stored before the width.
Bytes frame(int marker, int width, int height, int components)
{
    return Bytes{0xFF, static_cast<unsigned char>(marker)} + be16(8 + 3 * components) + Bytes{8} + be16(height) +
           be16(width) + Bytes{static_cast<unsigned char>(components)} + Bytes(std::size_t(3 * components), 1);
}

const Bytes PNG_SIGNATURE = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The chunk's 13 bytes are two sides of 4 bytes and 5 single ones. Each side is written as two
// 16-bit halves, which lets 0x80000000 through be16's int. The chunk's checksum is left off, so
// the reader has to do without it.
Bytes png(std::uint32_t width, std::uint32_t height)
{
    const Bytes ihdr = {'I', 'H', 'D', 'R'};
    return PNG_SIGNATURE + Bytes{0, 0, 0, 13} + ihdr + be16(int(width >> 16)) + be16(int(width & 0xFFFF)) +
           be16(int(height >> 16)) + be16(int(height & 0xFFFF)) + Bytes{8, 2, 0, 0, 0};
}

// Bit 0x80 of the flags announces a colour table, and the low three bits, n, give it 2^(n+1)
// colours of 3 bytes. So 0x81 must be followed by 12 bytes, and 0x87 by 768.
Bytes gif_start(int width, int height, int flags)
{
    return Bytes{'G', 'I', 'F', '8', '9', 'a'} + le16(width) + le16(height) +
           Bytes{static_cast<unsigned char>(flags), 0, 0};
}
Bytes gif_image(int width, int height)
{
    return Bytes{0x2C} + le16(0) + le16(0) + le16(width) + le16(height) + Bytes{0};
}
// An extension the reader has to step over: a block of 4 data bytes, then the zero that ends the
// blocks.
const Bytes GIF_CONTROL = {0x21, 0xF9, 4, 0, 0, 0, 0, 0};

Bytes bmp(std::int32_t info_size, std::int64_t width, std::int64_t height)
{
    // These 14 bytes of file header come before the info header, whose first field is its own
    // size.
    const Bytes start = Bytes{'B', 'M'} + le32(0) + le32(0) + le32(54) + le32(info_size);
    // The 12-byte header has 16-bit sides; the longer ones have 32-bit sides, where the height may
    // be negative.
    if (info_size == 12) {
        return start + le16(int(width)) + le16(int(height)) + le16(1) + le16(24);
    }
    // The zeros fill the info header up to 40 bytes whatever info_size says, so the case that
    // declares 124 holds less than it claims and must still give its size.
    return start + le32(width) + le32(height) + le16(1) + le16(24) + Bytes(24, 0);
}

TEST(PictureHeader, DeclaredSizesOfEachFormat)
{
    // The sides are 64 bits wide because 2^31 does not fit in an int; the row count of -2^31
    // likewise has to be widened before its sign is turned. Formats other than JPEG report 0
    // components.
    struct Case {
        const char* what;
        Bytes bytes;
        const char* format;
        std::int64_t width, height;
        int components;
    } cases[] = {
        {"baseline JPEG", SOI + APP0 + frame(0xC0, 500, 300, 3) + SOS, "JPEG", 500, 300, 3},
        {"fill bytes before a marker", SOI + APP0 + Bytes{0xFF, 0xFF} + frame(0xC0, 500, 300, 3), "JPEG", 500, 300, 3},
        {"a table is no frame", SOI + DHT + frame(0xC0, 500, 300, 1), "JPEG", 500, 300, 1},
        {"progressive", SOI + frame(0xC2, 500, 300, 3), "JPEG", 500, 300, 3},
        {"arithmetic coded", SOI + frame(0xC9, 500, 300, 3), "JPEG", 500, 300, 3},
        {"CMYK", SOI + APP0 + frame(0xC0, 500, 300, 4), "JPEG", 500, 300, 4},
        {"a JPEG that claims 16000 x 44000", SOI + frame(0xC0, 16000, 44000, 3), "JPEG", 16000, 44000, 3},
        {"PNG", png(500, 300), "PNG", 500, 300, 0},
        {"PNG that claims 2^31 pixels a side", png(0x80000000u, 0x7FFFFFFFu), "PNG", 2147483648, 2147483647, 0},
        {"GIF", gif_start(500, 300, 0) + gif_image(500, 300), "GIF", 500, 300, 0},
        {"GIF: the first image's size counts, after the colour table and an extension",
         gif_start(500, 300, 0x81) + Bytes(12, 0) + GIF_CONTROL + gif_image(640, 480), "GIF", 640, 480, 0},
        {"BMP", bmp(40, 500, 300), "BMP", 500, 300, 0},
        {"BMP stored top row first", bmp(40, 500, -300), "BMP", 500, 300, 0},
        {"BMP with a newer header", bmp(124, 500, 300), "BMP", 500, 300, 0},
        {"OS/2 BMP", bmp(12, 500, 300), "BMP", 500, 300, 0},
        {"BMP that claims -2^31 rows", bmp(40, 500, -2147483648LL), "BMP", 500, 2147483648, 0},
    };
    for (const auto& c : cases) {
        PictureHeader header{};
        std::string why;
        ASSERT_TRUE(read_picture_header(c.bytes.data(), c.bytes.size(), header, why)) << c.what << ": " << why;
        EXPECT_STREQ(header.format, c.format) << c.what;
        EXPECT_EQ(header.width, c.width) << c.what;
        EXPECT_EQ(header.height, c.height) << c.what;
        EXPECT_EQ(header.components, c.components) << c.what;
    }
}

TEST(PictureHeader, HeadersWhoseSizeCannotBeReadAreRefused)
{
    // One case drops the last three bytes, which are the third component's, so the frame's length
    // of 17 reaches past the end of the file.
    const Bytes jpeg = SOI + APP0 + frame(0xC0, 500, 300, 3);
    struct Case {
        const char* what;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "the file is empty"},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "not a JPEG, PNG, GIF or BMP picture"},
        {"a TGA, which has no signature", Bytes{0, 0, 2, 0, 0, 0, 0, 0}, "not a JPEG, PNG, GIF or BMP picture"},
        {"JPEG start alone", SOI, "the JPEG header is broken or cut short"},
        {"JPEG cut inside the frame header", Bytes(jpeg.begin(), jpeg.end() - 3), "the JPEG header is cut short"},
        {"JPEG cut inside a length", SOI + Bytes{0xFF, 0xE0, 0x00}, "the JPEG header is cut short"},
        {"JPEG data before any frame header", SOI + APP0 + SOS, "the JPEG has no frame header before its data"},
        {"JPEG segment length below 2", SOI + Bytes{0xFF, 0xE0, 0, 1, 0, 0}, "the JPEG header is cut short"},
        {"JPEG with garbage between segments", SOI + APP0 + Bytes{0x00} + frame(0xC0, 500, 300, 3),
         "the JPEG header is broken or cut short"},
        {"JPEG frame header too short", SOI + Bytes{0xFF, 0xC0, 0, 4, 8, 1}, "the JPEG frame header is cut short"},
        {"PNG cut in its header", Bytes(PNG_SIGNATURE) + Bytes{0, 0, 0, 13, 'I', 'H'},
         "the PNG header is broken or cut short"},
        {"PNG without a header chunk first",
         Bytes(PNG_SIGNATURE) + Bytes{0, 0, 0, 13, 'I', 'D', 'A', 'T'} + Bytes(12, 0),
         "the PNG header is broken or cut short"},
        {"GIF cut in its screen", Bytes{'G', 'I', 'F', '8', '7', 'a', 1, 2}, "the GIF header is cut short"},
        {"GIF without an image", gif_start(500, 300, 0) + Bytes{0x3B}, "the GIF has no image"},
        {"GIF cut in its colour table", gif_start(500, 300, 0x87) + Bytes(100, 0),
         "the GIF is cut short before its first image"},
        {"GIF cut in its image header", gif_start(500, 300, 0) + Bytes{0x2C, 0, 0, 0},
         "the GIF image header is cut short"},
        {"BMP cut short", Bytes{'B', 'M', 0, 0}, "the BMP header is cut short"},
        {"BMP with an unknown header", bmp(20, 500, 300), "the BMP header is broken or cut short"},
    };
    for (const auto& c : cases) {
        PictureHeader header{};
        std::string why;
        // For the empty case the size is 0 and data() may be null, so the reader must check the
        // size before it looks at a byte.
        EXPECT_FALSE(read_picture_header(c.bytes.data(), c.bytes.size(), header, why)) << c.what;
        EXPECT_EQ(why, c.reason) << c.what;
    }
}

// An APP1 Exif segment: TIFF's byte order, IFD0 at offset 8, and its entries of tag, type,
// count and value, in that byte order.
struct Entry {
    int tag, type;
    std::uint32_t count;
    int value;
};
// The directory argument changes only the offset written in the TIFF header. The entries stay
// right after that header, at offset 8, so another value makes the offset point away from them.
Bytes exif(bool little, const std::vector<Entry>& entries, std::uint32_t directory = 8)
{
    const auto u16 = [&](int v) { return little ? le16(v) : be16(v); };
    const auto u32 = [&](std::uint32_t v) { return little ? le32(v) : be16(int(v >> 16)) + be16(int(v & 0xFFFF)); };
    Bytes tiff =
        (little ? Bytes{'I', 'I', 0x2A, 0} : Bytes{'M', 'M', 0, 0x2A}) + u32(directory) + u16(int(entries.size()));
    for (const Entry& e : entries) {
        // An entry is 12 bytes. A 16-bit value sits at the start of its 4-byte field in both byte
        // orders, so the two padding bytes follow it in either case.
        tiff = tiff + u16(e.tag) + u16(e.type) + u32(e.count) + u16(e.value) + Bytes{0, 0};
    }
    const Bytes payload = Bytes{'E', 'x', 'i', 'f', 0, 0} + tiff + u32(0);
    // The segment's length is JPEG's own and stays high byte first even when the TIFF data inside
    // is little-endian. One entry makes a payload of 6 + 8 + 2 + 12 + 4 = 32 bytes and a length of
    // 34.
    return Bytes{0xFF, 0xE1} + be16(int(payload.size()) + 2) + payload;
}

TEST(PictureHeader, ExifOrientationInBothByteOrders)
{
    // Placed before the orientation, so the reader has to walk past another tag to find it.
    const Entry width{0x0100, 3, 1, 4000};
    for (const bool little : {true, false}) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const Bytes file = SOI + exif(little, {width, {0x0112, 3, 1, orientation}}) + frame(0xC0, 4000, 3000, 3);
            PictureHeader header{};
            std::string why;
            ASSERT_TRUE(read_picture_header(file.data(), file.size(), header, why)) << why;
            EXPECT_EQ(header.orientation, orientation) << (little ? "II" : "MM") << " " << orientation;
            EXPECT_EQ(header.width, 4000);
        }
    }
}

TEST(PictureHeader, MissingBrokenOrOddOrientationsReadAsUpright)
{
    // A valid block with orientation 6, which the cases below spoil in one way each; reading 6
    // from one of them would show that the damage went unnoticed.
    const Bytes six = exif(true, {{0x0112, 3, 1, 6}});
    Bytes cut_in_entry = six;
    // Byte 3 is the low byte of the segment's length, lowered from 34 to 24: the length itself,
    // the Exif mark, the TIFF header, the entry count and 6 of the entry's 12 bytes.
    cut_in_entry[3] = std::uint8_t(2 + 6 + 8 + 2 + 6); // the segment ends inside the entry
    Bytes cut_in_entry_file = cut_in_entry;
    // The file is cut to match, 2 marker bytes and the 24, so the frame header follows just where
    // the shortened length says.
    cut_in_entry_file.resize(2 + 2 + 6 + 8 + 2 + 6);
    // The offset 0xFFFFFFF0 lies so near 2^32 that adding 16 to it in 32 bits gives 0, which would
    // slip past a bounds check made on the sum.
    struct Case {
        const char* what;
        Bytes segment;
    } cases[] = {
        {"no Exif block", APP0},
        {"0, out of range", exif(true, {{0x0112, 3, 1, 0}})},
        {"9, out of range", exif(false, {{0x0112, 3, 1, 9}})},
        {"not a SHORT", exif(true, {{0x0112, 4, 1, 6}})},
        {"more than one value", exif(true, {{0x0112, 3, 2, 6}})},
        {"no orientation tag", exif(true, {{0x0100, 3, 1, 6}})},
        {"IFD0 beyond the segment", exif(true, {{0x0112, 3, 1, 6}}, 0xFFFFFFF0u)},
        {"an unknown byte order",
         [&] {
             Bytes b = six;
             // Index 10 is the first byte-order letter, after 2 marker bytes, 2 of length and 6 of
             // Exif mark.
             b[10] = 'X';
             return b;
         }()},
        {"the segment ends inside the entry", cut_in_entry_file},
        {"an XMP block, not Exif", Bytes{0xFF, 0xE1} + be16(2 + 6) + Bytes{'h', 't', 't', 'p', ':', '/'}},
    };
    // A bad orientation must not cost the picture: the header is still accepted, and the frame
    // after the segment still found, with the orientation falling back to 1.
    for (const auto& c : cases) {
        const Bytes file = SOI + c.segment + frame(0xC0, 4000, 3000, 3);
        PictureHeader header{};
        std::string why;
        ASSERT_TRUE(read_picture_header(file.data(), file.size(), header, why)) << c.what << ": " << why;
        EXPECT_EQ(header.orientation, 1) << c.what;
    }
}

} // namespace
