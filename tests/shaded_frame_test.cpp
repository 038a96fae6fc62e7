// The shaded frame: the clamp at 0 and 254, a single drop's shading. Every path is held
// against the one-pixel reference in passes_test.cpp.

#include "reference.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr Pixel POISON = 0xABABABAB;

struct Screen {
    int pitch_words;
    std::vector<Pixel> words;
    explicit Screen(int pitch = GRID_WIDTH) : pitch_words(pitch), words(std::size_t(pitch) * GRID_HEIGHT, POISON) {}
    Pixel& at(int row, int column) { return words[std::size_t(row * pitch_words + column)]; }
    std::ptrdiff_t pitch_bytes() const { return std::ptrdiff_t(pitch_words) * 4; }
};

// The word drawn for one pixel whose cell has height `here` and whose right-hand cell `right`.
Pixel shade_one(Pixel under, int here, int right)
{
    std::vector<std::int16_t> field(GRID_CELLS, 0);
    std::vector<Pixel> picture(GRID_CELLS, 0);
    const int cell = 150 * GRID_WIDTH + 250;
    field[cell] = static_cast<std::int16_t>(here);
    field[cell + 1] = static_cast<std::int16_t>(right);
    picture[cell] = under;
    Screen screen;
    shade_frame(field.data(), picture.data(), screen.words.data(), screen.pitch_bytes());
    return screen.at(150, 250);
}

TEST(ShadedFrame, ChannelsClampAt0And254)
{
    struct Case {
        Pixel under;
        int here, right;
        Pixel expected;
    } cases[] = {
        {0x00FAFAFA, 10, 0, 0x00FEFEFE},         // 250 + 10 held at 254
        {0x00C8C8C8, 54, 0, 0x00FEFEFE},         // 200 + 54 is 254
        {0x00C8C8C8, 55, 0, 0x00FEFEFE},         // 200 + 55 held at 254
        {0x00646464, -30, 0, 0x00464646},        // 100 - 30
        {0x00646464, 0, 30, 0x00464646},         // the same shade from the right-hand cell
        {0x00FFFFFF, 0, 0, 0x00FEFEFE},          // flat: 255 is drawn as 254
        {0x00000000, 0, 0, 0x00000000},          // flat black
        {0x00141414, -40, 0, 0x00000000},        // below 0 held at 0, no bright speckle
        {0x00123456, 0, 0, 0x00123456},          // channels in their places
        {0x00FF0080, 1, 0, 0x00FE0181},          // one shade for all three channels
        {0xFF123456, 0, 0, 0x00123456},          // a top byte in the picture is never shown
        {0x00808080, 32767, -32768, 0x007F7F7F}, // the difference wraps to -1
        {0x00808080, -32768, 1, 0x00FEFEFE},     // the difference wraps to 32767
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shade_one(c.under, c.here, c.right), c.expected)
            << std::hex << "under " << c.under << " heights " << std::dec << c.here << ", " << c.right;
    }
}

TEST(ShadedFrame, SingleNegativeCellBrightensLeftAndDarkensItself)
{
    std::vector<std::int16_t> field(GRID_CELLS, 0);
    std::vector<Pixel> picture(GRID_CELLS, 0x00406080);
    field[100 * GRID_WIDTH + 200] = -440;
    Screen screen;
    shade_frame(field.data(), picture.data(), screen.words.data(), screen.pitch_bytes());
    for (int row = 1; row <= 298; ++row) {
        for (int column = 1; column <= 498; ++column) {
            const Pixel expected = row == 100 && column == 199   ? 0x00FEFEFE
                                   : row == 100 && column == 200 ? 0x00000000
                                                                 : 0x00406080;
            ASSERT_EQ(screen.at(row, column), expected) << row << "," << column;
        }
    }
}

} // namespace
