// BMP, decoded here on every platform: each layout Windows and OS/2 write, shown as browsers
// show it (channels widened by repeating their high bits, a palette index past the palette
// black, transparency over black, what RLE skips black), and files that cannot be read.

#include "digests.h"

namespace {

// Four bytes an entry, stored blue, green, red and a filler, so 0x30, 0x20, 0x10 reads as FIRST,
// 0x102030.
const Bytes TWO_COLOURS = {0x30, 0x20, 0x10, 0, 0x0F, 0x0E, 0x0D, 0};
constexpr Pixel FIRST = 0x102030, SECOND = 0x0D0E0F;

// Each case goes through load_bytes and is then compared in background, against its upright pixels
// put through fitted, so the table can state colours at the picture's own size. Worked widths:
// 0x0421 holds 1 in each 5-bit channel, and 00001 becomes 00001000, or 8. In 5-6-5, 0x0821 also
// holds three ones, but the 6-bit green becomes 4. A 10-bit 512 is 512 * 255 / 1023 = 127.6, hence
// 0x80.
TEST(Bmp, EveryLayoutIsShownAsBrowsersShowIt)
{
    struct Case {
        const char* what;
        Bytes file;
        // The size as shown, so the height is positive even where the header's is -2 to mark rows
        // stored top first.
        int width, height;
        // The first case stores 1 to 6 and then 7 to 12; the second stored row is the upper one,
        // and its bytes 7, 8, 9 are blue, green, red, giving 0x090807. In the RLE8 skip case the
        // first run of four fills the bottom row, and the move two to the right leaves the top
        // row's first two pixels black.
        std::vector<Pixel> upright; // top row first
    } cases[] = {
        {"24 bits, bottom row first",
         bmp_file(2, 2, {24}, rows({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}})),
         2,
         2,
         {0x090807, 0x0C0B0A, 0x030201, 0x060504}},
        {"24 bits, top row first", bmp_file(1, -2, {24}, rows({{1, 2, 3}, {4, 5, 6}})), 1, 2, {0x030201, 0x060504}},
        {"16 bits 5-5-5, each channel's high bits repeated",
         bmp_file(2, 1, {16}, rows({le16(0x7FFF) + le16(0x0421)})),
         2,
         1,
         {0xFFFFFF, 0x080808}},
        {"16 bits 5-6-5 by masks",
         bmp_file(2, 1, {16, 3, 40, masks(0xF800, 0x07E0, 0x001F)}, rows({le16(0xF800) + le16(0x0821)})),
         2,
         1,
         {0xFF0000, 0x080408}},
        {"32 bits with alpha, over black",
         bmp_file(2, 1, {32, 3, 124, masks(0xFF0000, 0xFF00, 0xFF, 0xFF000000)},
                  rows({{0, 0, 200, 128, 9, 8, 7, 255}})),
         2,
         1,
         {Pixel(over_black(200, 128)) << 16, 0x070809}},
        {"32 bits of 10-bit channels, rounded to nearest",
         bmp_file(1, 1, {32, 3, 40, masks(0x3FF00000, 0x000FFC00, 0x000003FF, 0)}, le32(0x3FF00000 | 512 << 10)),
         1,
         1,
         {0xFF8000}},
        {"a channel of 28 bits",
         bmp_file(1, 1, {32, 3, 40, masks(0xFFFFFFF0, 0xF, 0, 0)}, le32(0xFFFFFFFF)),
         1,
         1,
         {0xFFFF00}},
        {"32 bits without alpha", bmp_file(1, 1, {32}, rows({{3, 2, 1, 0}})), 1, 1, {0x010203}},
        {"8-bit palette, an index past it black",
         bmp_file(3, 1, {8, 0, 40, {}, TWO_COLOURS, 2}, rows({{0, 1, 5}})),
         3,
         1,
         {FIRST, SECOND, 0}},
        {"4-bit palette",
         bmp_file(3, 1, {4, 0, 40, {}, TWO_COLOURS, 2}, rows({{0x10, 0x10}})),
         3,
         1,
         {SECOND, FIRST, SECOND}},
        {"1-bit palette",
         bmp_file(3, 1, {1, 0, 40, {}, TWO_COLOURS, 2}, rows({{0xA0}})),
         3,
         1,
         {SECOND, FIRST, SECOND}},
        {"RLE8, a skip black",
         bmp_file(4, 2, {8, 1, 40, {}, TWO_COLOURS, 2}, {4, 1, 0, 0, 0, 2, 2, 0, 2, 0, 0, 0, 0, 1}),
         4,
         2,
         {0, 0, FIRST, FIRST, SECOND, SECOND, SECOND, SECOND}},
        {"RLE4, a run and an absolute run",
         bmp_file(5, 1, {4, 2, 40, {}, TWO_COLOURS, 2}, {2, 0x10, 0, 3, 0x01, 0, 0, 1}),
         5,
         1,
         {SECOND, FIRST, FIRST, SECOND, FIRST}},
        {"RLE8, an absolute run padded to a word",
         bmp_file(3, 1, {8, 1, 40, {}, TWO_COLOURS, 2}, {0, 3, 1, 0, 1, 0, 0, 1}),
         3,
         1,
         {SECOND, FIRST, SECOND}},
        {"OS/2 2.x, a 64-byte header",
         bmp_file(3, 1, {8, 0, 64, {}, TWO_COLOURS, 2}, rows({{0, 1, 5}})),
         3,
         1,
         {FIRST, SECOND, 0}},
        {"OS/2, three bytes a colour",
         [] {
             // Built by hand because this header is 12 bytes with 16-bit sizes. The pixels start
             // at 14 + 12 + 6 = 32: file header, info header, then two colours of three bytes
             // without a filler.
             Bytes file = Bytes{'B', 'M'} + le32(0) + le32(0) + le32(14 + 12 + 6) + le32(12) + le16(2) + le16(1) +
                          le16(1) + le16(8) + Bytes{0x30, 0x20, 0x10, 0x0F, 0x0E, 0x0D} + rows({{1, 0}});
             return file;
         }(),
         2,
         1,
         {SECOND, FIRST}},
    };
    std::vector<Pixel> expected(GRID_CELLS);
    for (const auto& c : cases) {
        std::string why;
        // An assertion, not an expectation: after a failed load there is no new picture in
        // background to compare.
        ASSERT_TRUE(load_bytes(c.file, why)) << c.what << ": " << why;
        expected = fitted(c.upright, c.width, c.height, 1);
        for (int i = 0; i < GRID_CELLS; ++i) {
            // Stops at the first wrong pixel, so one bad layout does not print a line for every
            // cell.
            ASSERT_EQ(background[i], expected[std::size_t(i)]) << c.what << ": pixel " << i;
        }
    }
}

TEST(Bmp, StripsOfAnyLengthAreGivenRowByRow)
{
    // The two extremes of one pixel across and one pixel high, then a tall picture of 4,000,000
    // pixels.
    for (const auto& [width, height] : {std::pair{1, 65535}, std::pair{65535, 1}, std::pair{100, 40000}}) {
        std::vector<Bytes> stored;
        std::vector<Pixel> upright(std::size_t(width) * std::size_t(height));
        for (int r = 0; r < height; ++r) {
            Bytes row;
            for (int c = 0; c < width; ++c) {
                // Neighbours differ by 13 along a row and 7 between rows. The largest value, 65534
                // * 13 = 851942, is below 2^24, so no colour wraps.
                const Pixel colour = Pixel(r * 7 + c * 13) & 0xFFFFFF;
                // Low byte first, which is blue: 851942 is 0x0CFFE6 and is stored as E6, FF, 0C.
                row.insert(row.end(), {static_cast<unsigned char>(colour), static_cast<unsigned char>(colour >> 8),
                                       static_cast<unsigned char>(colour >> 16)});
                // A positive height stores the bottom row first, so stored row 0 lands in the last
                // upright row, height - 1.
                upright[std::size_t(height - 1 - r) * std::size_t(width) + std::size_t(c)] = colour;
            }
            stored.push_back(row);
        }
        std::string why;
        ASSERT_TRUE(load_bytes(bmp_file(width, height, {24}, rows(stored)), why)) << why;
        std::vector<Pixel> expected(GRID_CELLS);
        expected = fitted(upright, width, height, 1);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), background)) << width << " x " << height;
    }
}

// A refusal must give the exact reason and leave the first cell of the picture before it
// untouched.
TEST(Bmp, FilesThatCannotBeReadAreRefusedInOneLine)
{
    struct Case {
        const char* what;
        Bytes file;
        // Compared whole, so rewording a message in the reader means changing it here too.
        const char* reason;
    } cases[] = {
        {"pixels cut short", bmp_file(4, 4, {24}, Bytes(20, 0)),
         "cannot decode the BMP picture: the file is cut short"},
        {"JPEG inside", bmp_file(4, 4, {24, 4}, {}),
         "the BMP picture is stored in a way this program does not read (compression 4 at 24 bits)"},
        {"a mask in two runs", bmp_file(1, 1, {16, 3, 40, masks(0xF00F, 0x0F00, 0x00F0)}, rows({{0, 0}})),
         "the BMP picture's channel masks are broken"},
        {"a mask outside the pixel", bmp_file(1, 1, {16, 3, 40, masks(0xF0000, 0x0F00, 0x00F0)}, rows({{0, 0}})),
         "the BMP picture's channel masks are broken"},
        {"OS/2 2.x Huffman, not channel masks", bmp_file(1, 1, {16, 3, 64}, rows({{0, 0}})),
         "the BMP picture is stored in a way this program does not read (compression 3 at 16 bits)"},
        {"12 bits a pixel", bmp_file(1, 1, {12}, rows({{0, 0}})),
         "the BMP picture has 12 bits a pixel in 1 planes, which no BMP has"},
    };
    for (const auto& c : cases) {
        // Refilled for each case, so that a cell changed by one load cannot affect the check after
        // the next. The value has its top byte set, unlike the 0xRRGGBB colours in these tables.
        std::fill(background, background + GRID_CELLS, 0xABABABAB);
        std::string why;
        EXPECT_FALSE(load_bytes(c.file, why)) << c.what;
        EXPECT_EQ(why, c.reason) << c.what;
        EXPECT_EQ(background[0], 0xABABABABu) << c.what;
    }
}

// The page reads BMP with the same reader, so this table runs under node too.
TEST(Bmp, EveryPictureGivesItsStoredDigestOnEveryPlatform)
{
    std::vector<Bytes> tall(40000);
    for (std::size_t i = 0; i < tall.size(); ++i) {
        // 13 bytes are 104 bits, enough for 100 pixels with four left over. As 37 is odd, the byte
        // takes all 256 values before the rows repeat.
        tall[i] = Bytes(13, static_cast<unsigned char>(i * 37)); // 1 bit a pixel, 100 across
    }
    std::vector<Bytes> strip(65535);
    for (std::size_t i = 0; i < strip.size(); ++i) {
        // The first two bytes spell out the row number, so no two of the 65535 rows are alike.
        strip[i] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8),
                    static_cast<unsigned char>(i * 3)};
    }
    const Bytes bmp_palette = {20, 10, 200, 0, 40, 220, 30, 0};
    Bytes bmp_indices;
    for (int x = 0; x < 37; ++x) {
        // Every third index lies between 220 and 253, past the two colours; the row begins 0, 1,
        // 253, 1, 0, 250.
        bmp_indices.push_back(static_cast<unsigned char>(x % 3 == 2 ? 255 - x : x % 2));
    }
    Bytes rle;
    for (int y = 0; y < 23; ++y) {
        // One pass covers two rows, since the skip goes 3 right and 1 up. For y = 0, five pixels
        // of index 1 fill columns 0 to 4, then four of index 0 fill columns 8 to 11 of the row
        // above, and 0, 0 ends that row.
        rle = rle + Bytes{static_cast<unsigned char>(5 + y), 1, 0, 2, 3, 1, 4, 0, 0, 0}; // a run, a skip, a run
    }
    // 0, 1 ends the whole picture, where 0, 0 ends just a row.
    rle = rle + Bytes{0, 1};
    std::vector<Bytes> bits565;
    for (int y = 0; y < 23; ++y) {
        Bytes row;
        for (int x = 0; x < 37; ++x) {
            // The product is taken before the mask: pixel 24 gives 65544, which wraps to 8. As
            // 2731 is odd, all 851 pixels get different values.
            row = row + le16((y * 37 + x) * 2731 & 0xFFFF);
        }
        bits565.push_back(row);
    }
    // The last string in an entry is a digest or, for the file cut short, the reason for refusal.
    // The digests depend on the exact bytes built above, so changing any of those patterns means
    // new digests.
    expect_stored_digests({
        {"BMP 5-6-5", bmp_file(37, 23, {16, 3, 40, masks(0xF800, 0x07E0, 0x001F)}, rows(bits565)), "204cafd9102520ae"},
        {"BMP 8-bit palette, indices past it black",
         bmp_file(37, 23, {8, 0, 40, {}, bmp_palette, 2}, rows(std::vector<Bytes>(23, bmp_indices))),
         "3227cd9023b0ff45"},
        {"BMP RLE8 with skips", bmp_file(37, 23, {8, 1, 40, {}, bmp_palette, 2}, rle), "d71f19fb0001650b"},
        {"BMP 1 x 65535", bmp_file(1, 65535, {24}, rows(strip)), "648b9e64801ea2c5"},
        {"BMP 100 x 40000, 1 bit", bmp_file(100, 40000, {1, 0, 40, {}, bmp_palette, 2}, rows(tall)),
         "77b71d326c1aaca9"},
        {"BMP cut short", cut(bmp_file(37, 23, {16, 3, 40, masks(0xF800, 0x07E0, 0x001F)}, rows(bits565)), 500),
         "cannot decode the BMP picture: the file is cut short"},
    });
}

} // namespace
