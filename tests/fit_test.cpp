// Fitting a picture of any size to the window: the streaming fit against a plain one-output-
// pixel-at-a-time reference over sizes from 1 x 1 to 65535 x 1, the EXIF orientations as
// turns and mirrors, and the reductions a JPEG decoder is asked for.

#include "fit.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace {

std::vector<Pixel> random_picture(int width, int height, std::uint64_t seed)
{
    std::vector<Pixel> pixels(std::size_t(width) * std::size_t(height));
    TestRandom random{seed};
    fill_pixels(pixels.data(), int(pixels.size()), random);
    return pixels;
}

void fit_rows(const std::vector<Pixel>& stored, int width, int height, int orientation)
{
    PictureFit fit(width, height, orientation);
    for (int row = 0; row < height; ++row) {
        fit.add_row(stored.data() + std::size_t(row) * std::size_t(width));
    }
}

TEST(Fit, EverySizeMatchesTheReference)
{
    struct Case {
        int width, height;
    } cases[] = {
        {1, 1},      {2, 1},       {1, 2},       {3, 7},      {499, 300},  {500, 299}, {500, 300},
        {501, 300},  {500, 301},   {250, 150},   {1000, 600}, {1001, 601}, {640, 480}, {300, 500},
        {333, 1000}, {2999, 1799}, {4000, 3000}, {65535, 1},  {1, 65535},  {65535, 3}, {7, 65535},
    };
    std::vector<Pixel> expected(GRID_CELLS);
    for (const auto& c : cases) {
        const std::vector<Pixel> stored =
            random_picture(c.width, c.height, std::uint64_t(c.width) * 65536 + std::uint64_t(c.height));
        // Every orientation for the small ones; the large ones as stored and turned.
        for (int orientation = 1; orientation <= 8; ++orientation) {
            if (std::int64_t(c.width) * c.height > 1000000 && orientation != 1 && orientation != 6) {
                continue;
            }
            std::fill(background, background + GRID_CELLS, 0xABABABAB);
            fit_rows(stored, c.width, c.height, orientation);
            reference_fit(stored, c.width, c.height, orientation, expected.data());
            const int off = first_pixel_off(background, expected.data());
            ASSERT_EQ(off, -1) << c.width << " x " << c.height << ", orientation " << orientation << ": pixel "
                               << off / GRID_WIDTH << "," << off % GRID_WIDTH << " is " << std::hex << background[off]
                               << ", not within a level of " << expected[std::size_t(off)];
        }
    }
}

// A decoder that fails part-way gives no more rows: the window keeps the picture it had.
TEST(Fit, TheBackgroundIsWrittenOnlyOnceTheLastRowHasCome)
{
    for (const auto& [width, height, orientation] :
         {std::tuple{500, 300, 1}, {640, 480, 1}, {640, 480, 6}, {300, 7, 3}}) {
        const std::vector<Pixel> stored = random_picture(width, height, 7);
        std::fill(background, background + GRID_CELLS, 0x00123456);
        PictureFit fit(width, height, orientation);
        for (int row = 0; row + 1 < height; ++row) {
            fit.add_row(stored.data() + std::size_t(row) * std::size_t(width));
        }
        EXPECT_TRUE(std::all_of(background, background + GRID_CELLS, [](Pixel p) { return p == 0x00123456; }))
            << width << " x " << height << ": written before the last row";
        fit.add_row(stored.data() + std::size_t(height - 1) * std::size_t(width));
        std::vector<Pixel> expected(GRID_CELLS);
        reference_fit(stored, width, height, orientation, expected.data());
        EXPECT_EQ(first_pixel_off(background, expected.data()), -1) << width << " x " << height;
    }
}

TEST(Fit, TheWindowsSizeIsCopiedAndAnOddPixelIsCutFromTheRightOrBottom)
{
    const std::vector<Pixel> exact = random_picture(GRID_WIDTH, GRID_HEIGHT, 1);
    fit_rows(exact, GRID_WIDTH, GRID_HEIGHT, 1);
    for (int i = 0; i < GRID_CELLS; ++i) {
        ASSERT_EQ(background[i], exact[std::size_t(i)] & 0x00FFFFFF) << "pixel " << i;
    }
    // One column or row more than the window, at scale 1: nothing is resampled, the last is cut.
    const std::vector<Pixel> wider = random_picture(GRID_WIDTH + 1, GRID_HEIGHT, 2);
    fit_rows(wider, GRID_WIDTH + 1, GRID_HEIGHT, 1);
    EXPECT_EQ(background[0], wider[0] & 0x00FFFFFF);
    EXPECT_EQ(background[GRID_CELLS - 1], wider[wider.size() - 2] & 0x00FFFFFF);
    const std::vector<Pixel> taller = random_picture(GRID_WIDTH, GRID_HEIGHT + 1, 3);
    fit_rows(taller, GRID_WIDTH, GRID_HEIGHT + 1, 1);
    EXPECT_EQ(background[GRID_CELLS - 1], taller[GRID_CELLS - 1] & 0x00FFFFFF);
    // Three more: one from the left, two from the right.
    const std::vector<Pixel> three = random_picture(GRID_WIDTH + 3, GRID_HEIGHT, 4);
    fit_rows(three, GRID_WIDTH + 3, GRID_HEIGHT, 1);
    EXPECT_EQ(background[0], three[1] & 0x00FFFFFF);
}

// An upright 500 x 300 picture stored as a camera stores it for each orientation: the fit turns
// each back to exactly the upright pixels.
TEST(Fit, EachOrientationStandsThePictureUpright)
{
    const std::vector<Pixel> upright = random_picture(GRID_WIDTH, GRID_HEIGHT, 5);
    const auto at = [&](int x, int y) { return upright[std::size_t(y * GRID_WIDTH + x)]; };
    struct Case {
        int orientation;
        const char* what;
        bool turned;
        // The upright pixel that lands at stored column x, row y.
        Pixel (*stored)(decltype(at)&, int x, int y);
    } cases[] = {
        {1, "as stored", false, [](decltype(at)& u, int x, int y) { return u(x, y); }},
        {2, "mirrored", false, [](decltype(at)& u, int x, int y) { return u(499 - x, y); }},
        {3, "half a turn", false, [](decltype(at)& u, int x, int y) { return u(499 - x, 299 - y); }},
        {4, "upside down", false, [](decltype(at)& u, int x, int y) { return u(x, 299 - y); }},
        {5, "mirrored along the diagonal", true, [](decltype(at)& u, int x, int y) { return u(y, x); }},
        // Stored a quarter turn anticlockwise, so that a clockwise quarter turn stands it up.
        {6, "a quarter clockwise", true, [](decltype(at)& u, int x, int y) { return u(499 - y, x); }},
        {7, "mirrored along the other diagonal", true,
         [](decltype(at)& u, int x, int y) { return u(499 - y, 299 - x); }},
        {8, "a quarter anticlockwise", true, [](decltype(at)& u, int x, int y) { return u(y, 299 - x); }},
    };
    for (const auto& c : cases) {
        const int width = c.turned ? GRID_HEIGHT : GRID_WIDTH, height = c.turned ? GRID_WIDTH : GRID_HEIGHT;
        std::vector<Pixel> stored(GRID_CELLS);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                stored[std::size_t(y * width + x)] = c.stored(at, x, y);
            }
        }
        fit_rows(stored, width, height, c.orientation);
        for (int i = 0; i < GRID_CELLS; ++i) {
            ASSERT_EQ(background[i], upright[std::size_t(i)] & 0x00FFFFFF)
                << c.what << ": pixel " << i / GRID_WIDTH << "," << i % GRID_WIDTH;
        }
    }
}

TEST(Fit, AJpegIsShrunkByTheMostThatStillCoversTheWindowTwiceOver)
{
    struct Case {
        int width, height, orientation, reduction;
    } cases[] = {
        {500, 300, 1, 1},   {501, 300, 1, 1},   {501, 301, 1, 1},   {999, 600, 1, 1},     {2000, 1200, 1, 2},
        {4000, 3000, 1, 4}, {3999, 2393, 1, 2}, {3992, 2400, 1, 2}, {8000, 6000, 1, 8},   {12000, 1000, 1, 1},
        {4000, 3000, 6, 2}, {3000, 4000, 8, 4}, {300, 500, 6, 1},   {65500, 65500, 1, 8}, {100, 100, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(largest_reduction(c.width, c.height, c.orientation), c.reduction)
            << c.width << " x " << c.height << ", orientation " << c.orientation;
    }
}

// Stripes finer than the window's pixels carry no picture the window can show: each comes out as
// its even grey, without the bands that averaging boxes at ratios like 6 beats out of them.
// (Shrinking a JPEG from its DCT first beats some out of stripes near a block's size, as it
// does in libvips; the filter itself leaves none.)
TEST(Fit, StripesFinerThanTheWindowsPixelsComeOutAnEvenGrey)
{
    struct Case {
        const char* what;
        int width, height, orientation;
        bool across; // the stripes' values change along stored rows
    } cases[] = {
        {"a landscape photo", 4000, 3000, 1, true},
        {"a portrait photo", 3000, 4000, 1, true},
        {"a portrait stored on its side", 4000, 3000, 6, false},
        {"a panorama", 12000, 1000, 1, true},
    };
    for (const Case& c : cases) {
        // Source pixels to a window pixel: the stripes tried are all finer than that.
        const bool turned = c.orientation >= 5;
        const double upright_width = turned ? c.height : c.width, upright_height = turned ? c.width : c.height;
        const double per_pixel = std::min(upright_width / GRID_WIDTH, upright_height / GRID_HEIGHT);
        for (const int period : {2, 3, 5, 7}) {
            if (period >= per_pixel) {
                continue;
            }
            std::vector<Pixel> stored(std::size_t(c.width) * std::size_t(c.height));
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    const bool white = (c.across ? x : y) % period < (period + 1) / 2;
                    stored[std::size_t(y) * std::size_t(c.width) + std::size_t(x)] = white ? 0xFFFFFF : 0;
                }
            }
            fit_rows(stored, c.width, c.height, c.orientation);
            // Away from the picture's edges, where the filter reaches past them and takes the edge.
            const int grey = (255 * ((period + 1) / 2) + period / 2) / period;
            int low = 255, high = 0;
            for (int y = 3; y < GRID_HEIGHT - 3; ++y) {
                for (int x = 3; x < GRID_WIDTH - 3; ++x) {
                    const int value = int(background[y * GRID_WIDTH + x] & 0xFF);
                    low = std::min(low, value);
                    high = std::max(high, value);
                }
            }
            EXPECT_LE(high - grey, 1) << c.what << ", stripes of " << period << " pixels";
            EXPECT_LE(grey - low, 1) << c.what << ", stripes of " << period << " pixels";
        }
    }
}

// The filter's weights, computed in integers alone so that every machine gets the same, are
// Lanczos-3's to within a millionth.
TEST(Fit, TheFiltersWeightsAreLanczos3)
{
    const double pi = 3.14159265358979323846;
    for (int step = -3600; step <= 3600; ++step) {
        const double x = step / 1000.0;
        const auto sinc = [pi](double y) { return y == 0 ? 1.0 : std::sin(pi * y) / (pi * y); };
        const double expected = std::abs(x) < 3 ? sinc(x) * sinc(x / 3) : 0.0;
        const double got = double(lanczos3(std::llround(x * (1 << 28)))) / double(1 << 30);
        ASSERT_NEAR(got, expected, 1e-6) << "at " << x;
    }
}

} // namespace
