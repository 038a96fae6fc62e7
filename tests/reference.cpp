#include "reference.h"

#include <algorithm>
#include <cmath>

int wrap16(int value)
{
    // The low 16 bits, read as two's complement.
    return ((value + 32768) & 0xFFFF) - 32768;
}

// Floor of value / 2^bits, the arithmetic right shift of a signed value.
static int floor_shift(int value, int bits)
{
    const int divisor = 1 << bits;
    int quotient = value / divisor;
    if (value % divisor != 0 && value < 0) {
        quotient -= 1;
    }
    return quotient;
}

void reference_step(const std::int16_t* current, std::int16_t* previous)
{
    for (int row = 2; row <= 297; ++row) {
        for (int column = 2; column <= 497; ++column) {
            const int i = row * 500 + column;
            int sum = wrap16(current[i - 500] + current[i + 500]);
            sum = wrap16(sum + current[i - 1]);
            sum = wrap16(sum + current[i + 1]);
            const int half = floor_shift(sum, 1);
            int value = wrap16(half - previous[i]);
            value = wrap16(value - floor_shift(value, 5));
            previous[i] = static_cast<std::int16_t>(value);
        }
    }
}

static int shade_channel(int channel, int shade)
{
    const int sum = channel + shade;
    if (sum > 254) {
        return 254;
    }
    if (sum < 0) {
        return 0;
    }
    return sum;
}

void reference_shade(const std::int16_t* field, const Pixel* picture, Pixel* screen, int pitch_words)
{
    for (int row = 1; row <= 298; ++row) {
        for (int column = 1; column <= 498; ++column) {
            const int i = row * 500 + column;
            const int shade = wrap16(field[i] - field[i + 1]);
            const Pixel under = picture[i];
            const int red = shade_channel(static_cast<int>((under / 65536) % 256), shade);
            const int green = shade_channel(static_cast<int>((under / 256) % 256), shade);
            const int blue = shade_channel(static_cast<int>(under % 256), shade);
            screen[row * pitch_words + column] = static_cast<Pixel>(red * 65536 + green * 256 + blue);
        }
    }
}

std::uint64_t TestRandom::next()
{
    // splitmix64
    state += 0x9E3779B97F4A7C15u;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

void fill_heights(std::int16_t* heights, int count, TestRandom& random)
{
    static const int extremes[] = {32767, -32768, -32767, 20000, -20000, 0, 1, -1, 31, 32, -32};
    for (int i = 0; i < count; ++i) {
        const int kind = random.below(4);
        const int value = kind == 0   ? extremes[random.below(std::size(extremes))]
                          : kind == 1 ? random.below(2001) - 1000
                                      : random.below(65536) - 32768;
        heights[i] = static_cast<std::int16_t>(value);
    }
}

void fill_pixels(Pixel* pixels, int count, TestRandom& random)
{
    static const Pixel channels[] = {0, 1, 127, 128, 253, 254, 255};
    for (int i = 0; i < count; ++i) {
        Pixel word = static_cast<Pixel>(random.next());
        if (random.below(2) == 0) {
            word = (word & 0xFF000000u) | channels[random.below(7)] << 16 | channels[random.below(7)] << 8 |
                   channels[random.below(7)];
        }
        pixels[i] = word;
    }
}

std::uint64_t hash_bytes(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint64_t hash = 0xCBF29CE484222325u;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001B3u;
    }
    return hash;
}

namespace {

struct Weight {
    long long source;
    double weight;
};

// Lanczos-3 from its definition: sinc(x) sinc(x / 3) within three of 0, else 0.
double lanczos3_exact(double x)
{
    const auto sinc = [](double t) { return t == 0 ? 1.0 : std::sin(M_PI * t) / (M_PI * t); };
    return std::abs(x) < 3 ? sinc(x) * sinc(x / 3) : 0.0;
}

// The source pixels one output pixel of an axis reads, in upright order, and their weights, which
// add up to 1: the scaled picture has scaled pixels along an axis of source pixels, and this
// output pixel is scaled pixel k. Lanczos-3 of the distance between the centres, in output
// pixels when reducing and source pixels when enlarging; a pixel past an edge is the edge's.
std::vector<Weight> axis_weights(long long source, long long scaled, long long k)
{
    const double to_source = double(source) / double(scaled);
    const double centre = (double(k) + 0.5) * to_source - 0.5; // in source pixels
    const double unit = scaled < source ? to_source : 1.0;     // the filter's unit, in source pixels
    std::vector<Weight> weights;
    double sum = 0;
    for (long long p = (long long)std::floor(centre - 3 * unit); p <= (long long)std::ceil(centre + 3 * unit); ++p) {
        const double w = lanczos3_exact((double(p) - centre) / unit);
        const long long at = std::clamp(p, 0LL, source - 1);
        if (!weights.empty() && weights.back().source == at) {
            weights.back().weight += w;
        } else {
            weights.push_back({at, w});
        }
        sum += w;
    }
    for (Weight& weight : weights) {
        weight.weight /= sum;
    }
    return weights;
}

// Where upright pixel (x, y) of a picture upright width x height is stored, for each EXIF
// orientation, in a stored picture of stored_width x stored_height.
void stored_place(int orientation, long long x, long long y, long long stored_width, long long stored_height,
                  long long& sx, long long& sy)
{
    const long long w = stored_width - 1, h = stored_height - 1;
    switch (orientation) {
    case 2:
        sx = w - x, sy = y;
        break;
    case 3:
        sx = w - x, sy = h - y;
        break;
    case 4:
        sx = x, sy = h - y;
        break;
    case 5:
        sx = y, sy = x;
        break;
    case 6:
        sx = y, sy = h - x;
        break;
    case 7:
        sx = w - y, sy = h - x;
        break;
    case 8:
        sx = w - y, sy = x;
        break;
    default:
        sx = x, sy = y;
        break;
    }
}

} // namespace

void reference_fit(const std::vector<Pixel>& stored, int stored_width, int stored_height, int orientation, Pixel* out)
{
    const bool turned = orientation >= 5 && orientation <= 8;
    const long long width = turned ? stored_height : stored_width;
    const long long height = turned ? stored_width : stored_height;
    // The side that fits the window exactly, and the other scaled by as much, rounded.
    long long scaled_width = 500, scaled_height = 300;
    if (500 * height >= 300 * width) {
        scaled_height = (1000 * height + width) / (2 * width);
    } else {
        scaled_width = (600 * width + height) / (2 * height);
    }
    const long long left = (scaled_width - 500) / 2, top = (scaled_height - 300) / 2;
    std::vector<std::vector<Weight>> columns;
    for (int x = 0; x < 500; ++x) {
        columns.push_back(axis_weights(width, scaled_width, x + left));
    }
    // Each upright row's sums across, for every output column, made the first time a row is read.
    std::vector<std::vector<double>> across_sums(static_cast<std::size_t>(height));
    const auto row_across = [&](long long row) -> const std::vector<double>& {
        std::vector<double>& sums = across_sums[std::size_t(row)];
        if (sums.empty()) {
            sums.assign(500 * 3, 0.0);
            for (int x = 0; x < 500; ++x) {
                for (const Weight& wx : columns[std::size_t(x)]) {
                    long long sx = 0, sy = 0;
                    stored_place(orientation, wx.source, row, stored_width, stored_height, sx, sy);
                    const Pixel p = stored[std::size_t(sy * stored_width + sx)];
                    for (int c = 0; c < 3; ++c) {
                        sums[std::size_t(x * 3 + c)] += wx.weight * double(p >> (16 - 8 * c) & 0xFF);
                    }
                }
            }
        }
        return sums;
    };
    for (int y = 0; y < 300; ++y) {
        const auto down = axis_weights(height, scaled_height, y + top);
        for (int x = 0; x < 500; ++x) {
            double sums[3] = {0, 0, 0};
            for (const Weight& wy : down) {
                const std::vector<double>& across = row_across(wy.source);
                for (int c = 0; c < 3; ++c) {
                    sums[c] += wy.weight * across[std::size_t(x * 3 + c)];
                }
            }
            Pixel word = 0;
            for (int c = 0; c < 3; ++c) {
                word |= Pixel(std::clamp(std::lround(sums[c]), 0L, 255L)) << (16 - 8 * c);
            }
            out[y * 500 + x] = word;
        }
    }
}

int first_pixel_off(const Pixel* fitted, const Pixel* expected)
{
    for (int i = 0; i < GRID_CELLS; ++i) {
        for (int shift = 0; shift <= 16; shift += 8) {
            const int a = int(fitted[i] >> shift & 0xFF), b = int(expected[i] >> shift & 0xFF);
            if (std::abs(a - b) > 1 || (fitted[i] >> 24) != 0) {
                return i;
            }
        }
    }
    return -1;
}
