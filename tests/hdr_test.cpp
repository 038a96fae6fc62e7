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
struct Patch {
    const char* light; // a grey's, or red's, green's and blue's
    Rgb shown;
};

// The fixtures' patches (fixtures/make_fixtures.py) in order, as Chromium showed them.
const std::vector<Patch> PQ_SHOWN = {
    {"0 cd/m2", {0, 0, 0}},
    {"1 cd/m2", {8, 8, 8}},
    {"5 cd/m2", {29, 29, 29}},
    {"10 cd/m2", {44, 44, 44}},
    {"20 cd/m2", {63, 63, 63}},
    {"50 cd/m2", {98, 98, 98}},
    {"80 cd/m2", {123, 123, 123}},
    {"100 cd/m2", {136, 136, 136}},
    {"150 cd/m2", {164, 164, 164}},
    {"203 cd/m2", {187, 187, 187}},
    {"250 cd/m2", {201, 201, 201}},
    {"300 cd/m2", {211, 211, 211}},
    {"400 cd/m2", {223, 224, 224}},
    {"500 cd/m2", {232, 232, 232}},
    {"600 cd/m2", {238, 238, 238}},
    {"800 cd/m2", {248, 248, 248}},
    {"1000 cd/m2", {255, 255, 255}},
    {"2000 cd/m2", {255, 255, 255}},
    {"400, 100, 20 cd/m2", {255, 96, 24}},
    {"600, 0, 0 cd/m2", {255, 0, 0}},
    {"0, 300, 0 cd/m2", {0, 223, 0}},
    {"1000, 500, 100 cd/m2", {255, 177, 59}},
    {"150, 150, 50 cd/m2", {167, 164, 86}},
    {"100, 20, 400 cd/m2", {132, 29, 234}},
    {"50, 50, 300 cd/m2", {74, 90, 220}},
};
const std::vector<Patch> HLG_SHOWN = {
    {"0 of the scene's white", {0, 0, 0}},
    {"0.005 of the scene's white", {14, 14, 14}},
    {"0.01 of the scene's white", {25, 25, 25}},
    {"0.02 of the scene's white", {41, 41, 41}},
    {"0.05 of the scene's white", {73, 73, 73}},
    {"0.1 of the scene's white", {110, 110, 110}},
    {"0.2 of the scene's white", {161, 161, 161}},
    {"0.265 of the scene's white", {187, 187, 187}},
    {"0.3 of the scene's white", {198, 198, 198}},
    {"0.5 of the scene's white", {227, 227, 227}},
    {"0.75 of the scene's white", {244, 244, 244}},
    {"1 of the scene's white", {255, 255, 255}},
    {"0.5, 0.1, 0.02 of the scene's white", {255, 76, 15}},
    {"0.75, 0, 0 of the scene's white", {255, 0, 0}},
    {"0, 0.4, 0 of the scene's white", {0, 224, 0}},
    {"1, 0.5, 0.1 of the scene's white", {255, 175, 58}},
    {"0.2, 0.2, 0.05 of the scene's white", {164, 161, 67}},
    {"0.1, 0.02, 0.5 of the scene's white", {109, 22, 220}},
    {"0.05, 0.05, 0.3 of the scene's white", {60, 74, 182}},
};
constexpr int PATCH = 4;

TEST(Hdr, PqAndHlgAreShownAsChromiumShowsThem)
{
    const struct {
        const char* file;
        const std::vector<Patch>& shown;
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
                const Patch& expected = c.shown[std::size_t(x / PATCH)];
                for (int channel = 0; channel < 3; ++channel) {
                    ASSERT_NEAR(int(row[x] >> (16 - 8 * channel) & 0xFF), expected.shown[std::size_t(channel)], 1)
                        << expected.light << ", row " << y << ", channel " << channel;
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
