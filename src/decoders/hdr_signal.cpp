// PQ and HLG into sRGB: the transfer undone by a table, the light moved into BT.2020, tone-mapped
// on its brightest colour, moved into sRGB, clipped and given sRGB's curve by a table.

#include "hdr_signal.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::size_t SIGNALS = 65536;
constexpr double BRIGHTEST = 1000; // cd/m2 at which a grey is shown white, and HLG's display
constexpr double LINEAR_UP_TO = 200;

// SMPTE ST 2084: the signal, 0 to 1, to cd/m2, and back.
constexpr double M1 = 2610.0 / 16384, M2 = 2523.0 / 4096 * 128;
constexpr double C1 = 3424.0 / 4096, C2 = 2413.0 / 4096 * 32, C3 = 2392.0 / 4096 * 32;

double pq_light(double signal)
{
    const double p = std::pow(signal, 1 / M2);
    return 10000 * std::pow(std::max(p - C1, 0.0) / (C2 - C3 * p), 1 / M1);
}

double pq_signal(double nits)
{
    const double y = std::pow(nits / 10000, M1);
    return std::pow((C1 + C2 * y) / (1 + C3 * y), M2);
}

// ARIB STD-B67: the signal to scene light, 0 to 1.
double hlg_light(double signal)
{
    constexpr double A = 0.17883277, B = 1 - 4 * A;
    const double C = 0.5 - A * std::log(4 * A);
    return signal <= 0.5 ? signal * signal / 3 : (std::exp((signal - C) / A) + B) / 12;
}

using Matrix = std::array<std::array<double, 3>, 3>;

Matrix times(const Matrix& a, const Matrix& b)
{
    Matrix m{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            for (std::size_t k = 0; k < 3; ++k) {
                m[i][j] += a[i][k] * b[k][j];
            }
        }
    }
    return m;
}

Matrix inverse(const Matrix& m)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix r{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            const std::size_t a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
        }
    }
    return r;
}

std::array<double, 3> xyz_of(double x, double y)
{
    return {x / y, 1.0, (1 - x - y) / y};
}

// Linear RGB of these primaries to CIE XYZ, its white brought to D65's by Bradford's method
// (as Little CMS does to D50's for the other profiles).
Matrix to_xyz(const HdrSignal::Primaries& p)
{
    Matrix primaries{};
    for (std::size_t c = 0; c < 3; ++c) {
        const auto xyz = xyz_of(p[2 + 2 * c], p[3 + 2 * c]);
        for (std::size_t i = 0; i < 3; ++i) {
            primaries[i][c] = xyz[i];
        }
    }
    const auto white = xyz_of(p[0], p[1]);
    const Matrix inverted = inverse(primaries);
    Matrix m = primaries;
    for (std::size_t c = 0; c < 3; ++c) {
        const double scale = inverted[c][0] * white[0] + inverted[c][1] * white[1] + inverted[c][2] * white[2];
        for (std::size_t i = 0; i < 3; ++i) {
            m[i][c] *= scale;
        }
    }
    const Matrix bradford{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
    const auto d65 = xyz_of(0.3127, 0.3290);
    Matrix cone{};
    for (std::size_t i = 0; i < 3; ++i) {
        const double from = bradford[i][0] * white[0] + bradford[i][1] * white[1] + bradford[i][2] * white[2];
        const double to = bradford[i][0] * d65[0] + bradford[i][1] * d65[1] + bradford[i][2] * d65[2];
        cone[i][i] = to / from;
    }
    return times(times(inverse(bradford), times(cone, bradford)), m);
}

constexpr HdrSignal::Primaries BT2020 = {0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046};
constexpr HdrSignal::Primaries SRGB = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};

std::array<float, 3> apply(const Matrix& m, float r, float g, float b)
{
    return {float(m[0][0] * r + m[0][1] * g + m[0][2] * b), float(m[1][0] * r + m[1][1] * g + m[1][2] * b),
            float(m[2][0] * r + m[2][1] * g + m[2][2] * b)};
}

} // namespace

double HdrSignal::shown(double nits)
{
    if (nits <= LINEAR_UP_TO) {
        return std::max(nits, 0.0) / 406;
    }
    if (nits >= BRIGHTEST) {
        return 1;
    }
    // Chromium 156's knee, measured in it with flat greys, between which its output follows PQ's
    // signal in straight lines (within a level of it at every 10-bit signal).
    constexpr double KNEE[][2] = {{LINEAR_UP_TO, LINEAR_UP_TO / 406},
                                  {250, 0.585},
                                  {300, 0.650},
                                  {400, 0.742},
                                  {500, 0.807},
                                  {600, 0.858},
                                  {800, 0.940},
                                  {BRIGHTEST, 1}};
    std::size_t i = 1;
    while (KNEE[i][0] < nits) {
        ++i;
    }
    const double from = pq_signal(KNEE[i - 1][0]), to = pq_signal(KNEE[i][0]);
    const double along = (pq_signal(nits) - from) / (to - from);
    return KNEE[i - 1][1] + (KNEE[i][1] - KNEE[i - 1][1]) * along;
}

HdrSignal::HdrSignal(Transfer transfer, const Primaries& primaries)
    : transfer_(transfer), in_bt2020_(primaries == BT2020), light_(SIGNALS),
      shown_(std::size_t(BRIGHTEST - LINEAR_UP_TO) + 1), encoded_(SIGNALS)
{
    to_bt2020_ = times(inverse(to_xyz(BT2020)), to_xyz(primaries));
    to_srgb_ = times(inverse(to_xyz(SRGB)), to_xyz(BT2020));
    // Both tables have a value for each of 65536 steps from 0 to 1: of the signal in light_,
    // of the light shown, as a share of white, in encoded_.
    for (std::size_t s = 0; s < SIGNALS; ++s) {
        const double step = double(s) / (SIGNALS - 1);
        light_[s] = float(transfer == Transfer::pq ? pq_light(step) : hlg_light(step));
        encoded_[s] = std::uint16_t(
            std::lround(65535 * (step <= 0.0031308 ? 12.92 * step : 1.055 * std::pow(step, 1 / 2.4) - 0.055)));
    }
    for (std::size_t n = 0; n < shown_.size(); ++n) {
        shown_[n] = float(shown(LINEAR_UP_TO + double(n)));
    }
}

void HdrSignal::to_srgb(const std::uint16_t* in, std::uint16_t* out, std::size_t count) const
{
    for (std::size_t i = 0; i < count * 3; i += 3) {
        std::array<float, 3> light = {light_[in[i]], light_[in[i + 1]], light_[in[i + 2]]};
        if (!in_bt2020_) {
            light = apply(to_bt2020_, light[0], light[1], light[2]);
        }
        if (transfer_ == Transfer::hlg) {
            // BT.2100's OOTF for a 1000 cd/m2 display: the scene's luminance to the power 1.2.
            const float luminance = std::max(0.2627f * light[0] + 0.6780f * light[1] + 0.0593f * light[2], 0.0f);
            const float scale = float(BRIGHTEST) * std::pow(luminance, 0.2f);
            light = {light[0] * scale, light[1] * scale, light[2] * scale};
        }
        const float brightest = std::max({light[0], light[1], light[2]});
        float scale = 0;
        if (brightest >= float(BRIGHTEST)) {
            scale = 1 / brightest;
        } else if (brightest > float(LINEAR_UP_TO)) {
            const float at = brightest - float(LINEAR_UP_TO);
            const auto whole = std::size_t(at);
            const float shown =
                shown_[whole] + (shown_[std::min(whole + 1, shown_.size() - 1)] - shown_[whole]) * (at - float(whole));
            scale = shown / brightest;
        } else if (brightest > 0) {
            scale = 1.0f / 406;
        }
        const auto srgb = apply(to_srgb_, light[0] * scale, light[1] * scale, light[2] * scale);
        for (std::size_t c = 0; c < 3; ++c) {
            out[i + c] = encoded_[std::size_t(std::clamp(srgb[c], 0.0f, 1.0f) * 65535 + 0.5f)];
        }
    }
}
