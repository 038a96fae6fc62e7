#include "reference.h"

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
