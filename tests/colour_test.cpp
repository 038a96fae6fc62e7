// A PNG's gAMA and cHRM chunks, without a profile or the sRGB chunk, turn its colours into sRGB
// as Chromium and Firefox do (a gAMA alone near 1/2.2 is sRGB, a cHRM alone is ignored): held
// against the arithmetic done here in doubles, a colour at a time.

#include "pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Colour = std::array<double, 3>;
using Matrix = std::array<Colour, 3>;

double determinant(const Matrix& m)
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// From linear RGB to CIE XYZ for the given primaries and white, as CIE xy.
Matrix to_xyz(const double (&xy)[8])
{
    const auto column = [](double x, double y) { return Colour{x / y, 1.0, (1 - x - y) / y}; };
    const Colour white = column(xy[0], xy[1]), r = column(xy[2], xy[3]), g = column(xy[4], xy[5]),
                 b = column(xy[6], xy[7]);
    const Matrix primaries = {Colour{r[0], g[0], b[0]}, Colour{r[1], g[1], b[1]}, Colour{r[2], g[2], b[2]}};
    // Each primary scaled so that the three together make the white (Cramer's rule).
    Matrix out{};
    for (std::size_t i = 0; i < 3; ++i) {
        Matrix m = primaries;
        for (std::size_t row = 0; row < 3; ++row) {
            m[row][i] = white[row];
        }
        const double scale = determinant(m) / determinant(primaries);
        for (std::size_t row = 0; row < 3; ++row) {
            out[row][i] = primaries[row][i] * scale;
        }
    }
    return out;
}

Colour times(const Matrix& m, const Colour& c)
{
    return {m[0][0] * c[0] + m[0][1] * c[1] + m[0][2] * c[2], m[1][0] * c[0] + m[1][1] * c[1] + m[1][2] * c[2],
            m[2][0] * c[0] + m[2][1] * c[1] + m[2][2] * c[2]};
}

Matrix inverse(const Matrix& m)
{
    Matrix out{};
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
            const std::size_t r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            out[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / determinant(m);
        }
    }
    return out;
}

constexpr double SRGB_XY[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
constexpr double WIDE_XY[8] = {0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06}; // Adobe RGB's

double srgb_encoded(double light)
{
    light = std::clamp(light, 0.0, 1.0);
    return 255 * (light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055);
}

double srgb_decoded(double sample)
{
    sample /= 255;
    return sample <= 0.04045 ? sample / 12.92 : std::pow((sample + 0.055) / 1.055, 2.4);
}

Bytes chrm(const double (&xy)[8])
{
    Bytes data;
    for (double v : xy) {
        data = data + be32(std::uint32_t(std::lround(v * 100000)));
    }
    return png_chunk("cHRM", data);
}

TEST(Colour, GammaAndChromaticitiesWithoutAProfileAreAppliedAsBrowsersDo)
{
    const Colour stored = {200, 100, 50};
    const auto power = [&](double file_gamma) {
        return [=](double sample) { return std::pow(sample / 255, 1 / file_gamma); };
    };
    struct Case {
        const char* what;
        Bytes chunks;
        double (*decode)(double); // the stored sample to light, where it is not a power
        double file_gamma;        // else light = sample ^ (1 / gamma)
        const double (*primaries)[8];
    } cases[] = {
        {"no chunk: sRGB", {}, srgb_decoded, 0, &SRGB_XY},
        {"gAMA 1/1.8 alone, over sRGB's primaries", png_chunk("gAMA", be32(55556)), nullptr, 0.55556, &SRGB_XY},
        {"gAMA 1/2.3 alone", png_chunk("gAMA", be32(43000)), nullptr, 0.43, &SRGB_XY},
        {"gAMA 1/2.2 alone, taken for sRGB", png_chunk("gAMA", be32(45455)), srgb_decoded, 0, &SRGB_XY},
        {"gAMA within 5 % of 1/2.2 alone, taken for sRGB", png_chunk("gAMA", be32(47500)), srgb_decoded, 0, &SRGB_XY},
        {"gAMA 1/2.2 with sRGB's cHRM, applied", png_chunk("gAMA", be32(45455)) + chrm(SRGB_XY), nullptr, 0.45455,
         &SRGB_XY},
        {"gAMA 1/2.2 with cHRM of wide primaries", png_chunk("gAMA", be32(45455)) + chrm(WIDE_XY), nullptr, 0.45455,
         &WIDE_XY},
        {"cHRM alone, ignored", chrm(WIDE_XY), srgb_decoded, 0, &SRGB_XY},
        {"the sRGB chunk wins over gAMA", png_chunk("sRGB", {0}) + png_chunk("gAMA", be32(55556)), srgb_decoded, 0,
         &SRGB_XY},
        {"a gAMA of 0 is no gamma", png_chunk("gAMA", be32(0)), srgb_decoded, 0, &SRGB_XY},
    };
    for (const Case& c : cases) {
        Bytes rows;
        for (int y = 0; y < 6; ++y) {
            rows.push_back(0);
            for (int x = 0; x < 10; ++x) {
                rows = rows + Bytes{200, 100, 50};
            }
        }
        std::string why;
        ASSERT_TRUE(load_bytes(png_file(10, 6, 2, 8, rows, c.chunks), why)) << c.what << ": " << why;
        Colour light{};
        for (std::size_t i = 0; i < 3; ++i) {
            light[i] = c.decode != nullptr ? c.decode(stored[i]) : power(c.file_gamma)(stored[i]);
        }
        const Colour srgb = times(inverse(to_xyz(SRGB_XY)), times(to_xyz(*c.primaries), light));
        const Pixel got = background[0];
        const int channels[3] = {int(got >> 16 & 0xFF), int(got >> 8 & 0xFF), int(got & 0xFF)};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(channels[i], srgb_encoded(srgb[i]), 1.0) << c.what << ", channel " << i;
        }
        EXPECT_EQ(background[GRID_CELLS - 1], got) << c.what << ": an even colour stays even";
    }
}

TEST(Colour, AGammaOverSrgbPrimariesGivesEverySampleItsCurve)
{
    // Every 8-bit value on each channel, in a picture of the window's size, which is shown as
    // stored: each sample, whatever the others beside it, through the file's curve alone.
    Bytes rows;
    for (int y = 0; y < 300; ++y) {
        rows.push_back(0);
        for (int x = 0; x < 500; ++x) {
            rows.insert(rows.end(), {std::uint8_t(x), std::uint8_t(x * 7 + 85), std::uint8_t(255 - x)});
        }
    }
    for (const Bytes& chunks : {png_chunk("gAMA", be32(55556)), png_chunk("gAMA", be32(40000)) + chrm(SRGB_XY)}) {
        std::string why;
        ASSERT_TRUE(load_bytes(png_file(500, 300, 2, 8, rows, chunks), why)) << why;
        const double file_gamma = chunks.size() > 16 ? 0.4 : 0.55556;
        for (int i : {0, 500 * 299}) {
            for (int x = 0; x < 500; ++x) {
                const Pixel got = background[i + x];
                const int stored[3] = {x & 0xFF, (x * 7 + 85) & 0xFF, (255 - x) & 0xFF};
                for (int c = 0; c < 3; ++c) {
                    const double expected = srgb_encoded(std::pow(stored[c] / 255.0, 1 / file_gamma));
                    ASSERT_NEAR(int(got >> (16 - 8 * c) & 0xFF), expected, 1.0) << "x " << x << ", channel " << c;
                }
            }
        }
    }
}

TEST(Colour, SixteenBitSamplesGoThroughTheirCurveAtSixteenBitsRoundedOnceAtTheEnd)
{
    // Linear light, dark: each 8-bit step of it is some 13 levels of sRGB, so rounding the
    // samples to 8 bits first would show in bands; each 16-bit value has its own result.
    Bytes rows;
    for (int y = 0; y < 300; ++y) {
        rows.push_back(0);
        for (int x = 0; x < 500; ++x) {
            const int value = x * 8;
            for (int c = 0; c < 3; ++c) {
                rows.push_back(std::uint8_t(value >> 8));
                rows.push_back(std::uint8_t(value));
            }
        }
    }
    std::string why;
    ASSERT_TRUE(load_bytes(png_file(500, 300, 2, 16, rows, png_chunk("gAMA", be32(100000))), why)) << why;
    for (int x = 0; x < 500; ++x) {
        const double expected = srgb_encoded(x * 8 / 65535.0);
        ASSERT_NEAR(int(background[x] >> 8 & 0xFF), expected, 1.0) << "x " << x;
    }
}

TEST(Colour, AGreyPictureTakesItsGammaOnEveryChannel)
{
    Bytes rows;
    for (int y = 0; y < 6; ++y) {
        rows = rows + Bytes{0} + Bytes(10, 128);
    }
    std::string why;
    ASSERT_TRUE(load_bytes(png_file(10, 6, 0, 8, rows, png_chunk("gAMA", be32(55556))), why)) << why;
    const double expected = srgb_encoded(std::pow(128.0 / 255, 1 / 0.55556));
    for (int shift : {16, 8, 0}) {
        EXPECT_NEAR(int(background[0] >> shift & 0xFF), expected, 1.0);
    }
}

} // namespace
