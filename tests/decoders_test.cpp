// The road a picture takes before its rows: the decoders read each format's header, the Exif
// orientation is read from the block the JPEG decoder keeps, and the plan decides what is
// refused and how far a picture is shrunk as it is decoded.

#include "digests.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

// The tests build small pictures byte by byte, or patch the project's own picture and stored
// fixtures, and hand them to the loading code. Header bytes go through header_of, which picks a
// decoder and fills a StoredPicture. Exif segments go straight to exif_orientation, and
// StoredPicture values written by hand go to plan_picture. The later tests decode whole pictures
// through inputs that count reads or bytes, to bound how much of a file is touched. A decoded
// picture lands in the shared background array, so a test that compares two pictures copies the
// first out before loading the second.
Bytes project_picture()
{
    std::ifstream in(RIPPLES_ASSETS "/background.jpg", std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The project's picture with its frame header claiming another size, and segments put in
// after its start.
Bytes jpeg(int width, int height, const Bytes& segments = {})
{
    Bytes bytes = project_picture();
    // The search starts past the two-byte start marker and stops at the first FF C0, FF C1 or FF
    // C2, the markers of a frame header. FF C4, which opens a Huffman table, lies outside that
    // range and is passed over.
    std::size_t at = 2;
    while (!(bytes[at] == 0xFF && bytes[at + 1] >= 0xC0 && bytes[at + 1] <= 0xC2)) {
        ++at;
    }
    // After the marker come two bytes of length and one of precision, so the height is at +5 and
    // the width at +7, high byte first. A height of 44000 is 0xABE0 and is stored as AB, E0.
    bytes[at + 5] = static_cast<unsigned char>(height >> 8);
    bytes[at + 6] = static_cast<unsigned char>(height);
    bytes[at + 7] = static_cast<unsigned char>(width >> 8);
    bytes[at + 8] = static_cast<unsigned char>(width);
    // The segments go in last. Put in earlier, they would move the frame header away from the
    // offset just found, and their own bytes would be searched for a marker. Index 2 is right
    // after the start marker, ahead of the segments the file already has.
    bytes.insert(bytes.begin() + 2, segments.begin(), segments.end());
    return bytes;
}

// A little-endian TIFF of one 2 x 2 grey strip, with one more tag of one LONG (or four BYTEs),
// as a camera writes its raw files.
Bytes grey_tiff_with(int tag, std::uint32_t value, bool bytes = false)
{
    // A directory entry is 12 bytes: tag, type, count and a four-byte field that holds the value
    // itself when it fits. In little-endian order a SHORT written as a LONG still has its two
    // bytes first, so le32 serves both types.
    const auto entry = [](int id, int type, std::uint32_t count, std::uint32_t field) {
        return le16(id) + le16(type) + le32(count) + le32(field);
    };
    constexpr int SHORT = 3, LONG = 4;
    // These nine entries describe the strip: 2 x 2 pixels, 8 bits, uncompressed, zero as black,
    // one sample a pixel, two rows in the strip, and 4 bytes of pixels at offset 8.
    Bytes entries = entry(256, SHORT, 1, 2) + entry(257, SHORT, 1, 2) + entry(258, SHORT, 1, 8) +
                    entry(259, SHORT, 1, 1) + entry(262, SHORT, 1, 1) + entry(273, LONG, 1, 8) +
                    entry(277, SHORT, 1, 1) + entry(278, SHORT, 1, 2) + entry(279, LONG, 1, 4);
    // As four BYTEs the value is read in file order: 0x00000401 becomes 1, 4, 0, 0, the form a DNG
    // version tag takes.
    entries = entries + (bytes ? entry(tag, 1, 4, value) : entry(tag, LONG, 1, value));
    // The 8-byte header and 4 pixels put the directory at offset 12. Its count of 10 is the nine
    // fixed entries and the extra one, so a change to the list must change this number too. The
    // closing zero says that no further page follows.
    return Bytes{'I', 'I', '*', 0} + le32(12) + Bytes{10, 20, 30, 40} + le16(10) + entries + le32(0);
}

// A 2 x 2 grey page with a 1 x 1 one in its sub-IFD: a pyramid where that is marked as a
// smaller copy (kind 1), a raw file's layout where it is a picture of its own (kind 0).
Bytes grey_tiff_with_level(std::uint32_t kind)
{
    const auto entry = [](int id, int type, std::uint32_t count, std::uint32_t field) {
        return le16(id) + le16(type) + le32(count) + le32(field);
    };
    constexpr int SHORT = 3, LONG = 4, IFD = 13;
    // Builds one square page of the given side. The offsets of its pixels and of its sub-IFD are
    // counted from the start of the file, and a level of 0 leaves the sub-IFD entry out.
    const auto page = [&](std::uint32_t side, std::uint32_t subfile, std::uint32_t pixels, std::uint32_t level) {
        Bytes entries = entry(254, LONG, 1, subfile) + entry(256, SHORT, 1, side) + entry(257, SHORT, 1, side) +
                        entry(258, SHORT, 1, 8) + entry(259, SHORT, 1, 1) + entry(262, SHORT, 1, 1) +
                        entry(273, LONG, 1, pixels) + entry(277, SHORT, 1, 1) + entry(278, SHORT, 1, side) +
                        entry(279, LONG, 1, side * side);
        // The count must match the entries written: ten in the fixed list, and tag 330 as the
        // eleventh when there is a smaller level.
        const int count = level != 0 ? 11 : 10;
        return le16(count) + entries + (level != 0 ? entry(330, IFD, 1, level) : Bytes{}) + le32(0);
    };
    // The header, the pixels (2 x 2, then 1 x 1, and a byte to keep the page at an even
    // offset), the page, its smaller copy after it.
    const Bytes pixels = {10, 20, 30, 40, 25, 0};
    // The first page starts after the header and six pixel bytes, at 14. It takes 2 bytes of
    // count, 11 entries of 12 and a 4-byte link, so the second starts at 14 + 2 + 132 + 4 = 152.
    // Another entry in the first page would move it.
    const std::uint32_t first = 8 + 6, second = first + 2 + 11 * 12 + 4;
    // The first page's pixels are at offset 8 and the second's single one is at 12, after the
    // first four. The second page is reached through the first one's tag 330, since both pages end
    // with a zero link.
    return Bytes{'I', 'I', '*', 0} + le32(first) + pixels + page(2, 0, 8, second) + page(1, kind, 12, 0);
}

// A header for 8-bit truecolour followed by an empty IDAT chunk. It holds no pixels, so a huge
// size can be claimed in a few dozen bytes, and it serves reading the header, not decoding.
Bytes png_header(std::uint32_t width, std::uint32_t height)
{
    return Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'} +
           png_chunk("IHDR", be32(width) + be32(height) + Bytes{8, 2, 0, 0, 0}) + png_chunk("IDAT", {});
}

// The top bit of the flags announces a colour table, and the low three bits n give it 2^(n+1)
// colours of three bytes. 0x81 means 4 colours, the 12 bytes one case adds; 0x87 means 256
// colours, 768 bytes, of which the cut case gives 100.
Bytes gif_start(int width, int height, int flags)
{
    return Bytes{'G', 'I', 'F', '8', '9', 'a'} + le16(width) + le16(height) +
           Bytes{static_cast<unsigned char>(flags), 0, 0};
}
// The image descriptor at the screen's top left corner, with no colour table of its own. The last
// two bytes are the starting code size and an empty block that ends the data at once.
Bytes gif_image(int width, int height)
{
    return Bytes{0x2C} + le16(0) + le16(0) + le16(width) + le16(height) + Bytes{0, 2, 0}; // no pixels yet
}
// A graphic control extension: its introducer and label, a length of 4, four bytes of content and
// the closing empty block. A reader has to step over it to reach the image.
const Bytes GIF_CONTROL = {0x21, 0xF9, 4, 0, 0, 0, 0, 0};

// The width and height are 64 bits wide so that a case can pass -2147483648 as it stands. A
// negative height in the file means that the top row is stored first.
Bytes bmp(std::int32_t info_size, std::int64_t width, std::int64_t height)
{
    const Bytes start = Bytes{'B', 'M'} + le32(0) + le32(0) + le32(54) + le32(info_size);
    // The 12-byte header stores its sides in 16 bits, while the others here use 32. The 24 zeros
    // complete a 40-byte header; the larger sizes are declared in the size field without more
    // bytes behind them.
    if (info_size == 12) {
        return start + le16(int(width)) + le16(int(height)) + le16(1) + le16(24);
    }
    return start + le32(width) + le32(height) + le16(1) + le16(24) + Bytes(24, 0);
}

// An APP1 Exif segment: TIFF's byte order, IFD0 at offset 8, and its entries of tag, type,
// count and value, in that byte order.
struct Entry {
    // The value is written as 16 bits whatever the type says, so a case can declare a wrong type
    // or count and leave the rest of the entry as it was.
    int tag, type;
    std::uint32_t count;
    int value;
};
// An Exif block: TIFF's header, then its first directory.
Bytes exif_block(bool little, const std::vector<Entry>& entries, std::uint32_t directory = 8)
{
    const auto u16 = [&](int v) { return little ? le16(v) : be16(v); };
    const auto u32 = [&](std::uint32_t v) { return little ? le32(v) : be32(v); };
    // The given directory offset is written down but not acted on: the entries follow directly, at
    // offset 8. Any other value therefore points away from them, which is how a case makes an
    // offset beyond the segment.
    Bytes tiff =
        (little ? Bytes{'I', 'I', 0x2A, 0} : Bytes{'M', 'M', 0, 0x2A}) + u32(directory) + u16(int(entries.size()));
    for (const Entry& e : entries) {
        // A SHORT sits in the first two bytes of its four-byte field in both byte orders. Writing
        // 6 with be32 would put it in the last two, and a big-endian reader would find 0.
        tiff = tiff + u16(e.tag) + u16(e.type) + u32(e.count) + u16(e.value) + Bytes{0, 0};
    }
    return tiff + u32(0);
}

// A JPEG's APP1 segment holding that block.
Bytes exif(bool little, const std::vector<Entry>& entries, std::uint32_t directory = 8)
{
    const Bytes payload = Bytes{'E', 'x', 'i', 'f', 0, 0} + exif_block(little, entries, directory);
    // The segment's length counts its own two bytes but not the marker. With one entry the block
    // is 8 + 2 + 12 + 4 = 26 bytes, the payload 32 with its identifier, and the length 34.
    return Bytes{0xFF, 0xE1} + be16(int(payload.size()) + 2) + payload;
}

// A PNG's header with an eXIf chunk before its data.
Bytes png_with_exif(std::uint32_t width, std::uint32_t height, const Bytes& block)
{
    // The eXIf chunk holds the bare TIFF block, without the "Exif" identifier that a JPEG segment
    // puts before it.
    return Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'} +
           png_chunk("IHDR", be32(width) + be32(height) + Bytes{8, 2, 0, 0, 0}) + png_chunk("eXIf", block) +
           png_chunk("IDAT", {});
}

// False means either that no decoder took the bytes or that the decoder refused the header; why is
// filled by whichever step failed. The decoder is destroyed on return, yet the tests read
// picture.format afterwards, so that string has to outlive it.
bool header_of(const Bytes& bytes, StoredPicture& picture, std::string& why)
{
    const std::unique_ptr<PictureDecoder> decoder = decoder_of(bytes, why);
    return decoder != nullptr && decoder->read_header(picture, why);
}

// The expected values also fix how formats are turned into common terms. A BMP stored bottom row
// first reports orientation 4, a flip top to bottom, and one with a negative height reports 1. A
// GIF's size takes the larger of the screen and its image on each side. The BMP of -2^31 rows
// gives 2147483648, one more than 32 signed bits hold.
TEST(Decoders, EachFormatsHeaderGivesItsStoredSize)
{
    struct Case {
        const char* what;
        Bytes bytes;
        const char* format;
        std::int64_t width, height;
        int orientation;
    } cases[] = {
        {"JPEG", jpeg(500, 300), "JPEG", 500, 300, 1},
        {"JPEG that claims 16000 x 44000", jpeg(16000, 44000), "JPEG", 16000, 44000, 1},
        {"JPEG turned by its Exif block", jpeg(4000, 3000, exif(true, {{0x0112, 3, 1, 6}})), "JPEG", 4000, 3000, 6},
        {"PNG", png_header(500, 300), "PNG", 500, 300, 1},
        {"PNG turned by its eXIf chunk", png_with_exif(4000, 3000, exif_block(false, {{0x0112, 3, 1, 6}})), "PNG", 4000,
         3000, 6},
        {"PNG with an eXIf chunk that names no orientation",
         png_with_exif(4000, 3000, exif_block(true, {{0x0100, 3, 1, 6}})), "PNG", 4000, 3000, 1},
        {"PNG that claims 2^31 - 1 pixels a side", png_header(0x7FFFFFFFu, 0x7FFFFFFFu), "PNG", 2147483647, 2147483647,
         1},
        {"GIF", gif_start(500, 300, 0) + gif_image(500, 300), "GIF", 500, 300, 1},
        {"GIF: an image past its screen widens it, after the colour table and an extension",
         gif_start(500, 300, 0x81) + Bytes(12, 0) + GIF_CONTROL + gif_image(640, 480), "GIF", 640, 480, 1},
        {"GIF: a screen larger than its image", gif_start(640, 480, 0) + gif_image(500, 300), "GIF", 640, 480, 1},
        {"GIF 16384 wide", gif_start(16384, 1, 0) + gif_image(16384, 1), "GIF", 16384, 1, 1},
        {"BMP, stored bottom row first as most are", bmp(40, 500, 300), "BMP", 500, 300, 4},
        {"BMP stored top row first", bmp(40, 500, -300), "BMP", 500, 300, 1},
        {"BMP with a newer header", bmp(124, 500, 300), "BMP", 500, 300, 4},
        {"OS/2 BMP", bmp(12, 500, 300), "BMP", 500, 300, 4},
        {"OS/2 2.x BMP", bmp(64, 500, 300), "BMP", 500, 300, 4},
        {"a pyramid TIFF: the whole picture first, smaller copies in its sub-IFDs", grey_tiff_with_level(1), "TIFF", 2,
         2, 1},
        {"BMP that claims -2^31 rows", bmp(40, 500, -2147483648LL), "BMP", 500, 2147483648, 1},
    };
    for (const auto& c : cases) {
        StoredPicture picture;
        std::string why;
        // A failed header ends the test here, because the fields compared below would mean
        // nothing.
        ASSERT_TRUE(header_of(c.bytes, picture, why)) << c.what << ": " << why;
        EXPECT_STREQ(picture.format, c.format) << c.what;
        EXPECT_EQ(picture.width, c.width) << c.what;
        EXPECT_EQ(picture.height, c.height) << c.what;
        EXPECT_EQ(picture.orientation, c.orientation) << c.what;
    }
}

// Each case is refused either while a decoder is being chosen or while its header is read, and
// header_of reports both alike. The cases with a known but unsupported signature check that the
// line names the kind of file and what to save it as.
TEST(Decoders, HeadersThatCannotBeReadAreRefusedInOneLine)
{
    struct Case {
        const char* what;
        Bytes bytes;
        const char* reason; // the whole line, or how it starts
    } cases[] = {
        {"empty", {}, "the file is empty"},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "not a JPEG, PNG, GIF, BMP, WebP, TIFF, HEIC or AVIF picture"},
        {"a TGA, which has no signature", Bytes{0, 0, 2, 0, 0, 0, 0, 0},
         "not a JPEG, PNG, GIF, BMP, WebP, TIFF, HEIC or AVIF picture"},
        {"a WebP", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '},
         "cannot decode the WebP picture: its data is damaged"},
        {"an iPhone's HEIC cut after its brand", Bytes{0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0},
         "cannot decode the HEIC picture: "},
        {"a HEIC whose first box is 256 bytes long, as a Windows icon's first bytes are",
         Bytes{0, 0, 1, 0, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'} + Bytes(244, 0), "cannot decode the HEIC picture: "},
        {"a JPEG XL", Bytes{0xFF, 0x0A, 0xFA},
         "a JPEG XL picture, which this program does not read; save it as JPEG or PNG"},
        {"a DNG", grey_tiff_with(50706, 0x00000401, true),
         "a DNG raw file, which this program does not read; save it as "
         "JPEG or PNG"},
        {"a raw file in TIFF's layout, its picture in a sub-IFD", grey_tiff_with(330, 8),
         "a camera's raw file, which this program does not read; save it as JPEG or PNG"},
        {"a raw file in TIFF's layout, a picture of its own in a sub-IFD", grey_tiff_with_level(0),
         "a camera's raw file, which this program does not read; save it as JPEG or PNG"},
        {"a TIFF whose first page is a thumbnail", grey_tiff_with(254, 1),
         "a camera's raw file, which this program does not read; save it as JPEG or PNG"},
        {"a Canon raw file", Bytes{'I', 'I', '*', 0, 0x10, 0, 0, 0, 'C', 'R', 2, 0},
         "a Canon CR2 raw file, which this program does not read; save it as JPEG or PNG"},
        {"a TIFF cut after its first bytes", Bytes{'M', 'M', 0, '*', 0, 0, 0, 8}, "cannot decode the TIFF picture: "},
        {"a Photoshop document", Bytes{'8', 'B', 'P', 'S', 0, 1},
         "a Photoshop document, which this program does not read; save it as JPEG or PNG"},
        {"a PDF", Bytes{'%', 'P', 'D', 'F', '-', '1', '.', '7'},
         "a PDF document, which this program does not read; save it as JPEG or PNG"},
        {"an SVG after its XML declaration",
         [] {
             // The XML declaration and a comment come before the svg element, so it cannot be
             // recognised by the first bytes alone.
             const std::string text =
                 "<?xml version=\"1.0\"?>\n<!-- drawn by hand -->\n<svg xmlns=\"http://www.w3.org/2000/svg\">";
             return Bytes(text.begin(), text.end());
         }(),
         "an SVG drawing, which this program does not read; save it as PNG"},
        {"too short to be anything", Bytes{'R', 'I'}, "not a JPEG, PNG, GIF, BMP, WebP, TIFF, HEIC or AVIF picture"},
        {"JPEG start alone", Bytes{0xFF, 0xD8}, "cannot decode the JPEG picture: "},
        {"JPEG cut in its header", cut(project_picture(), 30), "cannot decode the JPEG picture: "},
        {"JPEG of no rows", jpeg(500, 0), "cannot decode the JPEG picture: "},
        {"PNG cut in its header", cut(png_header(500, 300), 20), "cannot decode the PNG picture: "},
        {"PNG without a header chunk first", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'} + png_chunk("IDAT", {}),
         "cannot decode the PNG picture: "},
        {"GIF cut in its screen", Bytes{'G', 'I', 'F', '8', '7', 'a', 1, 2}, "cannot decode the GIF picture: "},
        {"GIF without an image", gif_start(500, 300, 0) + Bytes{0x3B},
         "cannot decode the GIF picture: it has no image"},
        {"GIF cut in its colour table", gif_start(500, 300, 0x87) + Bytes(100, 0), "cannot decode the GIF picture: "},
        {"GIF cut in its image header", gif_start(500, 300, 0) + Bytes{0x2C, 0, 0, 0},
         "cannot decode the GIF picture: "},
        {"GIF cut before its pixels",
         gif_start(500, 300, 0) + Bytes{0x2C} + le16(0) + le16(0) + le16(9) + le16(9) + Bytes{0},
         "cannot decode the GIF picture: "},
        {"BMP cut short", Bytes{'B', 'M', 0, 0}, "the BMP header is cut short"},
        {"BMP with an unknown header", bmp(20, 500, 300), "the BMP header is broken or cut short"},
    };
    for (const auto& c : cases) {
        StoredPicture picture;
        std::string why;
        EXPECT_FALSE(header_of(c.bytes, picture, why)) << c.what;
        const std::string reason = c.reason;
        // A reason that ends in a space is a prefix: the rest comes from the decoder and is not
        // fixed here, but there must be some. A reason without the space has to match to the last
        // character.
        if (reason.back() == ' ') {
            EXPECT_EQ(why.substr(0, reason.size()), reason) << c.what << ": " << why;
            EXPECT_GT(why.size(), reason.size()) << c.what << ": the decoder's own reason after it";
        } else {
            EXPECT_EQ(why, reason) << c.what;
        }
        EXPECT_EQ(why.find('\n'), std::string::npos) << c.what;
    }
}

TEST(Exif, OrientationInBothByteOrders)
{
    // An ordinary entry comes first, so the reader has to walk the directory to find the
    // orientation.
    const Entry width{0x0100, 3, 1, 4000};
    for (const bool little : {true, false}) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const Bytes segment = exif(little, {width, {0x0112, 3, 1, orientation}});
            // The first four bytes are the marker and the length. The function is given what
            // follows, starting at the "Exif" identifier.
            EXPECT_EQ(exif_orientation(segment.data() + 4, segment.size() - 4), orientation)
                << (little ? "II" : "MM") << " " << orientation;
        }
    }
}

TEST(Exif, MissingBrokenOrOddOrientationsReadAsUpright)
{
    const Bytes six = exif(true, {{0x0112, 3, 1, 6}});
    Bytes cut_in_entry = six;
    // The sum is marker, length, identifier, TIFF header, entry count and six of the entry's
    // twelve bytes. The tag and type survive but the value is gone, so the answer must be 1 and
    // not 6.
    cut_in_entry.resize(2 + 2 + 6 + 8 + 2 + 6); // the segment ends inside the entry
    struct Case {
        const char* what;
        Bytes segment;
    } cases[] = {
        {"0, out of range", exif(true, {{0x0112, 3, 1, 0}})},
        {"9, out of range", exif(false, {{0x0112, 3, 1, 9}})},
        {"not a SHORT", exif(true, {{0x0112, 4, 1, 6}})},
        {"more than one value", exif(true, {{0x0112, 3, 2, 6}})},
        {"no orientation tag", exif(true, {{0x0100, 3, 1, 6}})},
        {"IFD0 beyond the segment", exif(true, {{0x0112, 3, 1, 6}}, 0xFFFFFFF0u)},
        {"an unknown byte order",
         [&] {
             Bytes b = six;
             // Index 10 is the first letter of the byte order, after 2 bytes of marker, 2 of
             // length and 6 of identifier.
             b[10] = 'X';
             return b;
         }()},
        {"the segment ends inside the entry", cut_in_entry},
        {"an XMP block, not Exif", Bytes{0xFF, 0xE1} + be16(2 + 6) + Bytes{'h', 't', 't', 'p', ':', '/'}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exif_orientation(c.segment.data() + 4, c.segment.size() - 4), 1) << c.what;
    }
}

// The expected reductions leave at least twice the 500 x 300 window on both sides. 4000 x 3000 by
// 4 is 1000 x 750, while by 8 it would be 500 x 375. The 16383 x 1190 WebP cannot even be halved,
// as 595 rows are fewer than 600, so it is measured whole and refused. Sides are checked before
// areas: 4000000000 squared does not fit in 64 signed bits.
TEST(PicturePlan, RefusalsAndReductionsInOnePlace)
{
    using Holding = StoredPicture::Holding;
    struct Case {
        const char* what;
        StoredPicture picture;
        const char* refusal; // nullptr: planned
        int reduction;
        bool already_fits;
    } cases[] = {
        {"the window's own size", {"JPEG", 500, 300, 1, true}, nullptr, 1, true},
        {"the window's size turned", {"JPEG", 500, 300, 6, true}, nullptr, 1, false},
        {"a 12-megapixel photo, shrunk by 4 from its DCT, to twice the window",
         {"JPEG", 4000, 3000, 1, true},
         nullptr,
         4,
         false},
        {"a 5-megapixel photo, by 2", {"JPEG", 2400, 1800, 1, true}, nullptr, 2, false},
        {"a 48-megapixel photo", {"JPEG", 8000, 6000, 1, true}, nullptr, 8, false},
        {"the same, never shrunk where the decoder cannot", {"PNG", 8000, 6000, 1, false}, nullptr, 1, false},
        {"no rows", {"PNG", 500, 0}, "the PNG picture is 500 x 0 pixels, it has none to show", 1, false},
        {"a side past a million",
         {"BMP", 1'000'001, 1},
         "the BMP picture is 1000001 x 1 pixels, more than the 1000000 a side may have",
         1,
         false},
        {"sizes whose product overflows",
         {"PNG", 4'000'000'000LL, 4'000'000'000LL, 1, false, Holding::decoded_first},
         "the PNG picture is 4000000000 x 4000000000 pixels, more than the 1000000 a side may have",
         1,
         false},
        {"999999 x 126 held whole",
         {"GIF", 999'999, 126, 1, false, Holding::decoded_first, 0, "saved without interlacing"},
         "the GIF picture is 999999 x 126 pixels, more than the 8.3 megapixels it may have here; saved without "
         "interlacing it may be larger",
         1,
         false},
        {"5120 x 2880 given by rows", {"PNG", 5120, 2880}, nullptr, 1, false},
        {"a GIF's screen 65535 pixels square around its one pixel",
         {"GIF", 65535, 65535},
         "the GIF picture is 65535 x 65535 pixels, more than the 500.0 megapixels it may have here",
         1,
         false},
        {"a JPEG as large, shrunk as it is decoded", {"JPEG", 65535, 65535, 1, true}, nullptr, 8, false},
        {"a TIFF of 16 x 16 in one tile of 8192 x 8192",
         {.format = "TIFF", .width = 16, .height = 16, .tile_width = 8192, .tile_height = 8192},
         "the TIFF picture is 16 x 16 pixels in tiles of 8192 x 8192, more than the 8.3 megapixels a tile may have "
         "here",
         1,
         false},
        {"held whole once shrunk", {"WebP", 16383, 16383, 1, true, Holding::decoded_first}, nullptr, 8, false},
        {"held whole, too large to shrink",
         {"WebP", 16383, 1190, 1, true, Holding::decoded_first},
         "the WebP picture is 16383 x 1190 pixels, more than the 8.3 megapixels it may have here",
         1,
         false},
        {"a 48-megapixel photo in a browser", {"JPEG", 8000, 6000, 1, false, Holding::in_browser}, nullptr, 1, false},
        {"more than a browser may hold",
         {"JPEG", 10000, 6000, 1, false, Holding::in_browser},
         "the JPEG picture is 10000 x 6000 pixels, more than the 50.0 megapixels it may have here",
         1,
         false},
        {"progressive, its coefficients too many",
         {"JPEG", 16000, 16000, 1, true, Holding::rows, 768LL << 20},
         "the JPEG picture is 16000 x 16000 pixels and progressive: it needs 768 MB, more than the 256 MB a picture "
         "may take",
         1,
         false},
    };
    for (const auto& c : cases) {
        PicturePlan plan;
        std::string why;
        const bool planned = plan_picture(c.picture, plan, why);
        // The reduction and already_fits are compared for planned pictures alone; in the refused
        // cases those two columns are just filler.
        if (c.refusal == nullptr) {
            ASSERT_TRUE(planned) << c.what << ": " << why;
            EXPECT_EQ(plan.reduction, c.reduction) << c.what;
            EXPECT_EQ(plan.already_fits, c.already_fits) << c.what;
        } else {
            EXPECT_FALSE(planned) << c.what;
            EXPECT_EQ(why, c.refusal) << c.what;
        }
    }
}

// Each limit, written out here as a number: a picture at it is planned, one past it is refused.
TEST(PicturePlan, EveryLimitHoldsAtItsValueAndNotOnePast)
{
    using Holding = StoredPicture::Holding;
    // The sizes one past a limit are chosen as products that exceed it by exactly one pixel, with
    // both sides below a million so that the side limit does not answer first: 508647 x 983 =
    // 500000001, 13801 x 601 = 8294401 and 42123 x 1187 = 50000001.
    struct Case {
        const char* what;
        StoredPicture picture;
        bool planned;
    } cases[] = {
        {"a row of a million", {"PNG", 1'000'000, 1}, true},
        {"a row of a million and one", {"PNG", 1'000'001, 1}, false},
        {"a column of a million", {"PNG", 1, 1'000'000}, true},
        {"a column of a million and one", {"PNG", 1, 1'000'001}, false},
        {"500 megapixels given by rows", {"PNG", 25000, 20000}, true},
        {"500000001 pixels given by rows", {"PNG", 508647, 983}, false},
        {"3840 x 2160 held whole", {"PNG", 3840, 2160, 1, false, Holding::decoded_first}, true},
        {"8294401 pixels held whole", {"PNG", 13801, 601, 1, false, Holding::decoded_first}, false},
        {"50 megapixels in a browser", {"PNG", 10000, 5000, 1, false, Holding::in_browser}, true},
        {"50000001 pixels in a browser", {"PNG", 42123, 1187, 1, false, Holding::in_browser}, false},
        {"50 megapixels as planes", {"HEIC", 10000, 5000, 1, false, Holding::planes}, true},
        {"50000001 pixels as planes", {"HEIC", 42123, 1187, 1, false, Holding::planes}, false},
        {"tiles of 3840 x 2160",
         {.format = "TIFF", .width = 16, .height = 16, .tile_width = 3840, .tile_height = 2160},
         true},
        {"tiles of 8294401 pixels",
         {.format = "TIFF", .width = 16, .height = 16, .tile_width = 13801, .tile_height = 601},
         false},
        {"256 MB of coefficients", {"JPEG", 16000, 16000, 1, true, Holding::rows, 256LL << 20}, true},
        {"a byte more", {"JPEG", 16000, 16000, 1, true, Holding::rows, (256LL << 20) + 1}, false},
    };
    for (const auto& c : cases) {
        PicturePlan plan;
        std::string why;
        EXPECT_EQ(plan_picture(c.picture, plan, why), c.planned) << c.what << ": " << why;
    }
    // The file's own size has a separate check, made on a byte count without any picture. 256 <<
    // 20 is 268435456, the figure the message must show.
    std::string why;
    EXPECT_TRUE(small_enough_to_read(256LL << 20, LARGEST_PICTURE_FILE, why)) << "a file of 256 MB";
    EXPECT_FALSE(small_enough_to_read((256LL << 20) + 1, LARGEST_PICTURE_FILE, why)) << "a byte more";
    EXPECT_EQ(why, "the file is 268435457 bytes, more than the 268435456 a picture may take");
}

// A file in memory that counts the reads asked of it.
class CountedInput final : public PictureInput {
  public:
    // The counter belongs to the caller and is held by reference, because the input itself is
    // handed over to the decoder and cannot be asked afterwards.
    CountedInput(Bytes bytes, int& reads) : memory_(std::move(bytes)), reads_(reads) {}
    std::size_t read(unsigned char* into, std::size_t most) override
    {
        // Calls are counted, whatever their length, and seeks are not. The tests that use this
        // therefore bound the number of trips to the file, not the bytes.
        ++reads_;
        return memory_.read(into, most);
    }
    bool seek_to(std::int64_t position) override { return memory_.seek_to(position); }
    std::int64_t position() const override { return memory_.position(); }
    std::int64_t size() const override { return memory_.size(); }

  private:
    MemoryInput memory_;
    int& reads_;
};

// How many reads of the file the road's decoder asks for to show the bytes' picture.
int reads_to_show(const Bytes& bytes)
{
    // Declared before the decoder so that it is destroyed after it: the input inside the decoder
    // keeps a reference to this number.
    int reads = 0;
    std::string why;
    const std::unique_ptr<PictureDecoder> decoder =
        decoder_for(std::make_unique<CountedInput>(bytes, reads), PlatformDecoder{}, why);
    // ASSERT macros return without a value and cannot be used in a function that returns int. The
    // next line therefore tests the pointer again before using it.
    EXPECT_NE(decoder, nullptr) << why;
    EXPECT_TRUE(decoder != nullptr && load_background(*decoder, why)) << why;
    return reads;
}

TEST(Decoders, AWebPBehindMegabytesOfChunksIsReadInAFewPieces)
{
    // The extended format's header, then 24 MB of chunks of an application's own before the
    // profile and the picture.
    const Bytes webp = fixture("profile.webp");
    // Eight bytes of chunk header and 1016 of content make 1024, so 24 * 1024 of these chunks are
    // 24 MB.
    const Bytes chunk = Bytes{'z', 'z', 'z', 'z'} + le32(1016) + Bytes(1016, 'z');
    // The 30 bytes are 12 of RIFF and WEBP, 8 of chunk header and 10 of VP8X content. The new
    // chunks go right behind them, ahead of the fixture's remaining chunks.
    Bytes bytes(webp.begin(), webp.begin() + 30); // RIFF, WEBP and the VP8X chunk
    for (int i = 0; i < 24 * 1024; ++i) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    }
    bytes.insert(bytes.end(), webp.begin() + 30, webp.end());
    // The RIFF size at offset 4 counts everything after the first eight bytes. It is rewritten
    // because the fixture's own value would place the end of the file long before the picture.
    const Bytes riff_size = le32(std::int64_t(bytes.size()) - 8);
    std::copy(riff_size.begin(), riff_size.end(), bytes.begin() + 4);
    // One read for each added chunk would already be 24576, so the bound holds only if many chunks
    // are passed in one piece.
    EXPECT_LE(reads_to_show(bytes), 24) << "reads of the file";
}

// A file of some bytes, then a gap of zeros that is never stored, then more bytes; it counts
// the bytes read from it.
class GappedInput final : public PictureInput {
  public:
    GappedInput(Bytes before, std::int64_t gap, Bytes after, std::int64_t& read)
        : before_(std::move(before)), after_(std::move(after)), gap_(gap), read_(read)
    {
    }
    std::size_t read(unsigned char* into, std::size_t most) override
    {
        // A read is cut to what is left of the file, so at the end it gives 0.
        const std::size_t count = std::size_t(std::min<std::int64_t>(std::int64_t(most), size() - at_));
        for (std::size_t i = 0; i < count; ++i, ++at_) {
            // The position counted from the start of the second part: negative while still in the
            // first part or in the gap. With 38 bytes before the gap, position 38 gives minus the
            // gap's length and reads as zero, and position 38 + gap gives index 0 of after_.
            const std::int64_t after = at_ - std::int64_t(before_.size()) - gap_;
            into[i] = at_ < std::int64_t(before_.size()) ? before_[std::size_t(at_)]
                      : after >= 0                       ? after_[std::size_t(after)]
                                                         : 0;
        }
        // Bytes are added up here, not calls, and seeking adds nothing. A chunk stepped over by a
        // seek therefore costs nothing, while one read through shows at its full size.
        read_ += std::int64_t(count);
        return count;
    }
    bool seek_to(std::int64_t position) override
    {
        at_ = position;
        return true;
    }
    std::int64_t position() const override { return at_; }
    std::int64_t size() const override { return std::int64_t(before_.size() + after_.size()) + gap_; }

  private:
    Bytes before_, after_;
    std::int64_t gap_, at_ = 0;
    std::int64_t& read_;
};

TEST(Decoders, AWebPsMetadataAndUnknownChunksAreSteppedOverHoweverLarge)
{
    // The extended format's VP8X, then a chunk of 120 MB or a profile of 100 MB (of zeros, no
    // profile at all, and ignored at that size), then the picture itself.
    const Bytes webp = fixture("lossy-alpha.webp");
    // The cut at byte 30 below is right only for a file whose first chunk is VP8X, so the fixture
    // is checked before it is used.
    ASSERT_TRUE(std::equal(webp.begin() + 12, webp.begin() + 16, "VP8X"));
    for (const char* type : {"zzzz", "ICCP"}) {
        SCOPED_TRACE(type);
        const std::int64_t gap = std::int64_t(type[0] == 'z' ? 120 : 100) << 20;
        Bytes before(webp.begin(), webp.begin() + 30);
        // The chunk's header declares the gap as its content, which the input supplies as zeros.
        // Both lengths are even, so no padding byte is needed after them.
        before = before + Bytes(type, type + 4) + le32(gap);
        // The new file is the old one, 8 bytes of chunk header and the gap; the last 8 are the
        // RIFF header's own, which its size leaves out.
        const Bytes riff_size = le32(std::int64_t(webp.size()) + 8 + gap - 8);
        std::copy(riff_size.begin(), riff_size.end(), before.begin() + 4);
        const Bytes after(webp.begin() + 30, webp.end());
        std::int64_t read = 0;
        std::string why;
        const std::unique_ptr<PictureDecoder> decoder =
            decoder_for(std::make_unique<GappedInput>(before, gap, after, read), PlatformDecoder{}, why);
        ASSERT_NE(decoder, nullptr) << why;
        ASSERT_TRUE(load_background(*decoder, why)) << why;
        // The limit is 1 MB against a chunk of at least 100 MB, so reading the chunk through, even
        // in small pieces, would fail.
        EXPECT_LT(read, 1 << 20) << "bytes read of the file";
        // The same picture as without the chunk.
        const std::vector<Pixel> shown(background, background + GRID_CELLS);
        ASSERT_TRUE(load_bytes(webp, why)) << why;
        EXPECT_TRUE(std::equal(shown.begin(), shown.end(), background));
    }
}

TEST(Decoders, ALosslessWebPIsHeldAtItsFullSizeAndLimitedSo)
{
    // The fixture's lossless header, claiming 16383 x 16383: libwebp would decode all 268
    // megapixels before it shrank them.
    Bytes webp = fixture("lossless-alpha.webp");
    // The lossless header packs the width less one and the height less one in 14 bits each, then a
    // bit for alpha. 16383 is stored as 16382, and the bits start at offset 21, after 12 bytes of
    // RIFF, 8 of chunk header and one signature byte.
    const Bytes size = le32(std::int64_t(16382 | 16382 << 14 | 1 << 28));
    std::copy(size.begin(), size.end(), webp.begin() + 21);
    StoredPicture picture;
    std::string why;
    ASSERT_TRUE(header_of(webp, picture, why)) << why;
    EXPECT_EQ(picture.width, 16383);
    // With no shrinking the plan has to count the full 16383 x 16383 pixels. The lossy WebP of
    // that size in the plan's own test is accepted, since it can be reduced by 8 first.
    EXPECT_FALSE(picture.shrinks);
    PicturePlan plan;
    EXPECT_FALSE(plan_picture(picture, plan, why));
    EXPECT_EQ(why, "the WebP picture is 16383 x 16383 pixels, more than the 8.3 megapixels it may have here");
}

TEST(Decoders, AHeicIsReadThroughABuffer)
{
    // libheif reads a box's fields a few bytes at a time: a 13 KB grid of tiles is read from the
    // file in a few calls, not one a field.
    EXPECT_LE(reads_to_show(fixture("grid-turned.heic")), 4) << "reads of the file";
}

TEST(Decoders, TheWindowsOwnSizeIsTheSameWhicheverDecoderTakesIt)
{
    // A 500 x 300 JPEG stored upright goes to the platform's whole decoder (SDL_image on Linux);
    // every other goes through the road's own: the two give the same background.
    std::string why;
    ASSERT_TRUE(load_background_file(RIPPLES_ASSETS "/background.jpg", why)) << why;
    // Both loads write to background, so the first result is kept aside. The comparison allows no
    // tolerance: one pixel that differs fails it.
    const std::vector<Pixel> by_platform(background, background + GRID_CELLS);
    ASSERT_TRUE(load_bytes(project_picture(), why)) << why;
    EXPECT_TRUE(std::equal(by_platform.begin(), by_platform.end(), background));
}

} // namespace
