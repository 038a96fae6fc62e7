// The screen: which surfaces are taken, and frames drawn into them in their own layout, the
// one-pixel border untouched.

#include "reference.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Bit 31 is set here and lies outside every channel mask in the layouts below, so no correctly
// drawn pixel can equal this value.
constexpr Uint32 POISON = 0xABABABAB;

// One pixel format to draw in: the depth in bits and the channel masks, handed to SDL as they
// stand.
struct ScreenLayout {
    const char* what;
    int bits;
    Uint32 red, green, blue;
};

// The word the screen must hold for a shaded pixel word, channel by channel.
Uint32 in_layout(Pixel word, const ScreenLayout& layout)
{
    // Moves one 8-bit channel under its mask. The mask must be non-zero, since the loop ends only
    // at a set bit, and its bits must be contiguous, since their count is taken as the channel's
    // width. For 0x000FFC00 the shift is 10 and the width 10, so 254 becomes 1016 | 3 = 1019
    // before shifting.
    const auto place = [](int value, Uint32 mask) {
        int shift = 0;
        while (((mask >> shift) & 1) == 0) {
            ++shift;
        }
        const int bits = __builtin_popcount(mask);
        // 8 bits widened by repeating their top bits, or narrowed by dropping their low bits.
        const Uint32 scaled =
            bits >= 8 ? Uint32(value) << (bits - 8) | Uint32(value) >> (16 - bits) : Uint32(value) >> (8 - bits);
        return scaled << shift;
    };
    // The top byte of the word is dropped, so bits outside the three masks are expected to be
    // zero.
    return place(int(word >> 16 & 0xFF), layout.red) | place(int(word >> 8 & 0xFF), layout.green) |
           place(int(word & 0xFF), layout.blue);
}

TEST(Screen, FramesAreDrawnInTheScreensOwnLayout)
{
    const ScreenLayout layouts[] = {
        {"pixel words", 32, 0x00FF0000, 0x0000FF00, 0x000000FF},
        {"10 bits a channel, as a 30-bit display gives", 32, 0x3FF00000, 0x000FFC00, 0x000003FF},
        {"blue and red swapped", 32, 0x000000FF, 0x0000FF00, 0x00FF0000},
    };
    // One picture, one height field and one reference frame serve all the layouts, so only the
    // placing of channels differs between rounds.
    TestRandom random{41};
    fill_pixels(background, GRID_CELLS, random);
    std::vector<std::int16_t> field(GRID_CELLS);
    fill_heights(field.data(), GRID_CELLS, random);
    std::vector<Pixel> shaded(GRID_CELLS, 0);
    reference_shade(field.data(), background, shaded.data(), GRID_WIDTH);

    for (const ScreenLayout& layout : layouts) {
        SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, GRID_WIDTH, GRID_HEIGHT, layout.bits, layout.red,
                                                    layout.green, layout.blue, 0);
        ASSERT_NE(surface, nullptr);
        std::string why;
        ASSERT_TRUE(prepare_screen(surface, why)) << layout.what << ": " << why;
        auto* pixels = static_cast<Uint32*>(surface->pixels);
        // SDL gives the pitch in bytes and may pad rows, so surface rows are stepped by this and
        // rows of the reference by GRID_WIDTH.
        const int pitch_words = surface->pitch / 4;
        // Filled after prepare_screen and before render_frame, so a word that still holds the
        // poison was not drawn by the frame.
        std::fill(pixels, pixels + pitch_words * GRID_HEIGHT, POISON);
        render_frame(surface, field.data());
        for (int row = 0; row < GRID_HEIGHT; ++row) {
            for (int column = 0; column < GRID_WIDTH; ++column) {
                // Rows 0 and 299 and columns 0 and 499 are the border, which must keep the poison.
                const bool drawn = row >= 1 && row <= 298 && column >= 1 && column <= 498;
                const Uint32 expected =
                    drawn ? in_layout(shaded[std::size_t(row * GRID_WIDTH + column)], layout) : POISON;
                // An assertion that stops at the first wrong pixel, rather than reporting up to
                // 150,000 of them.
                ASSERT_EQ(pixels[row * pitch_words + column], expected)
                    << layout.what << ", pixel " << row << "," << column;
            }
        }
        SDL_FreeSurface(surface);
    }
    // The picture is shared and outlives this test, so the random pixels are cleared for whatever
    // runs next.
    std::fill(background, background + GRID_CELLS, 0);
}

TEST(Screen, TenBitChannelsShowWhiteAsNearlyFullAndBlackAsZero)
{
    SDL_Surface* surface =
        SDL_CreateRGBSurface(SDL_SWSURFACE, GRID_WIDTH, GRID_HEIGHT, 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0);
    std::string why;
    ASSERT_TRUE(prepare_screen(surface, why)) << why;
    std::fill(background, background + GRID_CELLS, 0x00FFFFFF);
    // Row 1, columns 2 and 3: cells inside the border, read back below as row[2] and row[3].
    background[GRID_WIDTH + 2] = 0x00000000;
    background[GRID_WIDTH + 3] = 0x00FF8000;
    // Level water adds no shade, so only the clamp at 254 and the widening to 10 bits change the
    // colours.
    const std::vector<std::int16_t> flat(GRID_CELLS, 0);
    render_frame(surface, flat.data());
    // One pitch down from the start, because row 0 is border and never drawn.
    const auto* row = static_cast<const Uint32*>(surface->pixels) + surface->pitch / 4;
    EXPECT_EQ(row[1], 0x3FBFEFFBu) << "white is drawn as 254, which is 1019 of 1023";
    EXPECT_EQ(row[2], 0x00000000u);
    EXPECT_EQ(row[3], 0x3FB80800u) << "255 is drawn as 1019, 128 as 514 of 1023";
    SDL_FreeSurface(surface);
    std::fill(background, background + GRID_CELLS, 0);
}

TEST(Screen, OnlySurfacesOfTheGridSizeWithFourBytesAPixelAreTaken)
{
    // The refused cases each miss in depth or in size, down to a single missing row.
    struct Case {
        int width, height, bits;
        Uint32 red, green, blue;
        bool taken;
    } cases[] = {
        {500, 300, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, true},
        {500, 300, 32, 0x3FF00000, 0x000FFC00, 0x000003FF, true},
        {500, 300, 16, 0xF800, 0x07E0, 0x001F, false},
        {500, 300, 24, 0xFF0000, 0x00FF00, 0x0000FF, false},
        {500, 300, 8, 0, 0, 0, false},
        {640, 480, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, false},
        {500, 299, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, false},
    };
    for (const auto& c : cases) {
        SDL_Surface* surface =
            SDL_CreateRGBSurface(SDL_SWSURFACE, c.width, c.height, c.bits, c.red, c.green, c.blue, 0);
        ASSERT_NE(surface, nullptr);
        std::string why;
        EXPECT_EQ(prepare_screen(surface, why), c.taken) << c.width << " x " << c.height << " at " << c.bits;
        // A refusal must also tell the user the size and depth that are needed.
        if (!c.taken) {
            EXPECT_NE(why.find("needs 500 x 300 at 32"), std::string::npos) << why;
        }
        SDL_FreeSurface(surface);
    }
}

TEST(Runtime, IsTheSdlTheTestsWereStartedOn)
{
    // sdl12-compat, asked for through the library path, calls itself 1.2.50 or later; classic
    // SDL is 1.2.15. A run meant for the one that loads the other proves nothing, so it fails.
    const char* path = std::getenv("LD_LIBRARY_PATH");
    // An unset path counts as not asking for sdl12-compat.
    const bool asked = path != nullptr && std::string(path).find("sdl12-compat") != std::string::npos;
    // Comparing two booleans catches a mismatch in either direction. The patch number is a byte,
    // so it is cast to print as a number and not as a character.
    EXPECT_EQ(SDL_Linked_Version()->patch >= 50, asked) << "SDL 1.2." << int(SDL_Linked_Version()->patch);
}

} // namespace
