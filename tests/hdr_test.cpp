// HDR photos (PQ and HLG in AVIF's and HEIC's colour signal) are shown as Chromium 156 shows the
// same files on an sRGB display (--force-color-profile=srgb): flat patches of known light, each
// pixel held against what Chromium drew for it, within a level.

#include "digests.h"

#include "../src/decoders/hdr_signal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using Rgb = std::array<int, 3>;

// The fixtures' patches (fixtures/make_fixtures.py) in order, as Chromium showed them.
const std::vector<Rgb> PQ_SHOWN = {
    // greys of 0, 1, 5, 10, 20, 50, 80, 100, 150, 203, 250, 300, 400, 500, 600, 800, 1000 and 2000 cd/m2
    {0, 0, 0}, {8, 8, 8}, {29, 29, 29}, {44, 44, 44}, {63, 63, 63}, {98, 98, 98}, {123, 123, 123}, {136, 136, 136},
    {164, 164, 164}, {187, 187, 187}, {201, 201, 201}, {211, 211, 211}, {223, 224, 224}, {232, 232, 232},
    {238, 238, 238}, {248, 248, 248}, {255, 255, 255}, {255, 255, 255},
    // (400, 100, 20), (600, 0, 0), (0, 300, 0), (1000, 500, 100), (150, 150, 50), (100, 20, 400), (50, 50, 300)
    {255, 96, 24}, {255, 0, 0}, {0, 223, 0}, {255, 177, 59}, {167, 164, 86}, {132, 29, 234}, {74, 90, 220}};
const std::vector<Rgb> HLG_SHOWN = {
    // greys of scene light 0, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.265, 0.3, 0.5, 0.75 and 1
    {0, 0, 0}, {14, 14, 14}, {25, 25, 25}, {41, 41, 41}, {73, 73, 73}, {110, 110, 110}, {161, 161, 161},
    {187, 187, 187}, {198, 198, 198}, {227, 227, 227}, {244, 244, 244}, {255, 255, 255},
    // (0.5, 0.1, 0.02), (0.75, 0, 0), (0, 0.4, 0), (1, 0.5, 0.1), (0.2, 0.2, 0.05), (0.1, 0.02, 0.5), (0.05, 0.05, 0.3)
    {255, 76, 15}, {255, 0, 0}, {0, 224, 0}, {255, 175, 58}, {164, 161, 67}, {109, 22, 220}, {60, 74, 182}};
constexpr int PATCH = 4;

TEST(Hdr, PqAndHlgAreShownAsChromiumShowsThem)
{
    const struct {
        const char* file;
        const std::vector<Rgb>& shown;
    } cases[] = {{"hdr-pq.avif", PQ_SHOWN}, {"hdr-hlg.avif", HLG_SHOWN}, {"hdr-pq.heic", PQ_SHOWN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string why;
        const std::unique_ptr<PictureDecoder> decoder = decoder_of(fixture(c.file), why);
        ASSERT_NE(decoder, nullptr) << why;
        StoredPicture picture;
        if (!decoder->read_header(picture, why) && why.find("which this build does not read") != std::string::npos) {
            continue; // AVIF on Windows
        }
        int width = 0, height = 0;
        ASSERT_TRUE(why.empty() && decoder->start(PicturePlan{}, width, height, why)) << why;
        ASSERT_EQ(width, PATCH * int(c.shown.size()));
        ASSERT_EQ(height, PATCH);
        for (int y = 0; y < height; ++y) {
            const Pixel* row = decoder->read_row(why);
            ASSERT_NE(row, nullptr) << why;
            for (int x = 0; x < width; ++x) {
                const Rgb& expected = c.shown[std::size_t(x / PATCH)];
                for (int channel = 0; channel < 3; ++channel) {
                    ASSERT_NEAR(int(row[x] >> (16 - 8 * channel) & 0xFF), expected[std::size_t(channel)], 1)
                        << "patch " << x / PATCH << ", row " << y << ", channel " << channel;
                }
            }
        }
    }
}

TEST(Hdr, TheCurveRisesSmoothlyToWhiteAndStaysThere)
{
    // Between the measured points too: never falling, no step larger than its neighbours
    // allow, white from 1000 cd/m2 on.
    double last = 0;
    for (int nits = 0; nits <= 1200; ++nits) {
        const double shown = HdrSignal::shown(nits);
        ASSERT_GE(shown, last) << nits;
        ASSERT_LE(shown - last, 1.0 / 400) << nits;
        last = shown;
    }
    EXPECT_EQ(HdrSignal::shown(1000), 1.0);
    EXPECT_NEAR(HdrSignal::shown(203), 0.5, 0.01); // a reference white at half the display's
}

} // namespace
