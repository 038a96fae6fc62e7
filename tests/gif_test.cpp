// GIF, through giflib on every desktop platform: its first frame shown as browsers show it,
// on its logical screen, what the image leaves uncovered, its transparent colour and any index
// past its colour table black; interlaced rows in their place.

#include "pictures.h"
#include "reference.h"

#include <gtest/gtest.h>

namespace {

// Colours 0x102030 and 0x0D0E0F: a table of two, so indices 2 and 3 are past it.
const Bytes TWO_COLOURS = {0x10, 0x20, 0x30, 0x0D, 0x0E, 0x0F};
constexpr Pixel FIRST = 0x102030, SECOND = 0x0D0E0F;

TEST(Gif, TheFirstFrameIsShownAsBrowsersShowIt)
{
    const auto gif = [](int screen_width, int screen_height, const GifImage& image, int transparent = -1) {
        return gif_file(screen_width, screen_height, image, TWO_COLOURS, transparent);
    };
    struct Case {
        const char* what;
        Bytes file;
        int width, height;
        std::vector<Pixel> upright;
    } cases[] = {
        {"the image fills the screen",
         gif(2, 2, {0, 0, 2, 2, false, {0, 1, 1, 0}}),
         2,
         2,
         {FIRST, SECOND, SECOND, FIRST}},
        {"an index past the colour table black", gif(3, 1, {0, 0, 3, 1, false, {2, 1, 3}}), 3, 1, {0, SECOND, 0}},
        {"the transparent colour black", gif(2, 1, {0, 0, 2, 1, false, {0, 1}}, 0), 2, 1, {0, SECOND}},
        {"the screen the image leaves uncovered black",
         gif(3, 2, {1, 1, 2, 1, false, {0, 1}}),
         3,
         2,
         {0, 0, 0, 0, FIRST, SECOND}},
        {"an image past the screen widens it", gif(1, 1, {1, 0, 1, 2, false, {0, 1}}), 2, 2, {0, FIRST, 0, SECOND}},
        {"interlaced rows in their place",
         gif(1, 5, {0, 0, 1, 5, true, {0, 1, 1, 0, 1}}),
         1,
         5,
         // stored rows 0, 4, 2, 1, 3
         {FIRST, FIRST, SECOND, SECOND, SECOND}},
    };
    std::vector<Pixel> expected(GRID_CELLS);
    for (const auto& c : cases) {
        std::string why;
        ASSERT_TRUE(load_bytes(c.file, why)) << c.what << ": " << why;
        expected = fitted(c.upright, c.width, c.height, 1);
        for (int i = 0; i < GRID_CELLS; ++i) {
            ASSERT_EQ(background[i], expected[std::size_t(i)]) << c.what << ": pixel " << i;
        }
    }
}

TEST(Gif, ACutOrBrokenFileIsRefusedAndLeavesTheBackground)
{
    const auto gif = [](int w, int h, const GifImage& image) { return gif_file(w, h, image, TWO_COLOURS, -1); };
    const Bytes whole = gif(40, 40, {0, 0, 40, 40, false, std::vector<int>(1600, 1)});
    std::vector<int> codes(1600, 1);
    codes[800] = 7; // a code no table holds yet
    const Bytes broken = gif(40, 40, {0, 0, 40, 40, false, codes});
    for (const Bytes& file : {Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)), broken}) {
        std::fill(background, background + GRID_CELLS, 0xABABABAB);
        std::string why;
        EXPECT_FALSE(load_bytes(file, why));
        EXPECT_EQ(why.rfind("cannot decode the GIF picture: ", 0), 0u) << why;
        EXPECT_EQ(background[0], 0xABABABABu);
    }
}

} // namespace
