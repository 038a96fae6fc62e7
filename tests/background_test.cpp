// The background picture: every decoded layout lands as the same pixel words, other sizes
// and files that are no picture are refused.

#include "reference.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// An asymmetric fixture: no two of the corners, rows or channels look alike, so a flip,
// an offset or a swap of channels shows.
Pixel fixture_colour(int row, int column)
{
    if (row == 0 && column == 0) {
        return 0x00123456;
    }
    return static_cast<Pixel>((row * 3 + 7) % 256 << 16 | (column * 5 + row) % 256 << 8 | (column * 11 + 200) % 256);
}

// A surface of the given layout holding the fixture, pixel by pixel through SDL's own mapping.
SDL_Surface* fixture_surface(int width, int height, int bits, Uint32 red, Uint32 green, Uint32 blue, Uint32 alpha)
{
    SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, bits, red, green, blue, alpha);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const Pixel colour = fixture_colour(row, column);
            const Uint32 value =
                SDL_MapRGBA(surface->format, Uint8(colour >> 16), Uint8(colour >> 8), Uint8(colour), 0);
            Uint8* at =
                static_cast<Uint8*>(surface->pixels) + row * surface->pitch + column * surface->format->BytesPerPixel;
            std::memcpy(at, &value, surface->format->BytesPerPixel); // little-endian: low bytes first
        }
    }
    return surface;
}

void expect_fixture_in_background(const char* what)
{
    EXPECT_EQ(background[0], 0x00123456u) << what << ": top-left pixel";
    for (int i = 0; i < GRID_CELLS; ++i) {
        ASSERT_EQ(background[i], fixture_colour(i / GRID_WIDTH, i % GRID_WIDTH))
            << what << ": pixel " << i / GRID_WIDTH << "," << i % GRID_WIDTH;
    }
}

TEST(Background, EveryDecodedLayoutGivesTheSameWords)
{
    struct Case {
        const char* what;
        int bits;
        Uint32 red, green, blue, alpha;
        bool with_alpha_flag;
    } cases[] = {
        {"bytes red, green, blue (as JPEG decodes)", 24, 0x0000FF, 0x00FF00, 0xFF0000, 0, false},
        {"bytes blue, green, red (as BMP decodes)", 24, 0xFF0000, 0x00FF00, 0x0000FF, 0, false},
        {"32-bit with a transparent alpha (as PNG decodes)", 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, true},
        {"32-bit pixel words already", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, false},
    };
    for (const auto& c : cases) {
        std::fill(background, background + GRID_CELLS, 0xABABABAB);
        SDL_Surface* image = fixture_surface(GRID_WIDTH, GRID_HEIGHT, c.bits, c.red, c.green, c.blue, c.alpha);
        if (c.with_alpha_flag) {
            SDL_SetAlpha(image, SDL_SRCALPHA, SDL_ALPHA_OPAQUE);
        }
        std::string why;
        EXPECT_TRUE(set_background(image, 1, why)) << c.what << ": " << why;
        expect_fixture_in_background(c.what);
        SDL_FreeSurface(image);
    }
}

TEST(Background, PalettePictureIsConverted)
{
    SDL_Surface* image = SDL_CreateRGBSurface(SDL_SWSURFACE, GRID_WIDTH, GRID_HEIGHT, 8, 0, 0, 0, 0);
    SDL_Color colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i] = {Uint8(i), Uint8(255 - i), Uint8(i * 7), 0};
    }
    SDL_SetColors(image, colours, 0, 256);
    for (int row = 0; row < GRID_HEIGHT; ++row) {
        for (int column = 0; column < GRID_WIDTH; ++column) {
            static_cast<Uint8*>(image->pixels)[row * image->pitch + column] = Uint8(row + column);
        }
    }
    std::string why;
    ASSERT_TRUE(set_background(image, 1, why)) << why;
    for (int i = 0; i < GRID_CELLS; ++i) {
        const SDL_Color c = colours[(i / GRID_WIDTH + i % GRID_WIDTH) % 256];
        ASSERT_EQ(background[i], Pixel(c.r << 16 | c.g << 8 | c.b)) << "pixel " << i;
    }
    SDL_FreeSurface(image);

    // A strip taller than SDL 1.2's rectangles reach keeps its palette below row 32767 too.
    const int width = 100, height = 65535;
    image = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 8, 0, 0, 0, 0);
    SDL_SetColors(image, colours, 0, 256);
    std::vector<Pixel> stored;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const Uint8 index = Uint8(row * 3 + column);
            static_cast<Uint8*>(image->pixels)[row * image->pitch + column] = index;
            stored.push_back(Pixel(colours[index].r << 16 | colours[index].g << 8 | colours[index].b));
        }
    }
    std::vector<Pixel> expected(GRID_CELLS);
    reference_fit(stored, width, height, 1, expected.data());
    ASSERT_TRUE(set_background(image, 1, why)) << why;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), background));
    SDL_FreeSurface(image);
}

TEST(Background, LayoutsNoDecoderGivesAreRefusedOrConvertedSafely)
{
    // Found by fuzzing: SDL's conversion reads outside its tables on these.
    struct Case {
        const char* what;
        int bits;
        Uint32 red, green, blue, alpha;
    } refused[] = {
        {"masks wider than the pixel", 16, 0xFF0000, 0x00FF00, 0x0000FF, 0},
        {"a missing channel", 24, 0xFF0000, 0, 0x0000FF, 0},
        {"overlapping channels", 32, 0x00FFFF00, 0x0000FF00, 0x000000FF, 0},
        {"a 10-bit channel", 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0},
        {"a channel in two runs", 32, 0x00F0F000, 0x0000000F, 0x0F000000, 0},
    };
    for (const auto& c : refused) {
        SDL_Surface* image =
            SDL_CreateRGBSurface(SDL_SWSURFACE, GRID_WIDTH, GRID_HEIGHT, c.bits, c.red, c.green, c.blue, c.alpha);
        ASSERT_NE(image, nullptr) << c.what;
        std::string why;
        EXPECT_FALSE(set_background(image, 1, why)) << c.what;
        EXPECT_NE(why.find("cannot be converted"), std::string::npos) << c.what << ": " << why;
        SDL_FreeSurface(image);
    }

    // A palette picture whose colour key lies outside its palette: the key plays no part.
    SDL_Surface* image = SDL_CreateRGBSurface(SDL_SWSURFACE, GRID_WIDTH, GRID_HEIGHT, 8, 0, 0, 0, 0);
    SDL_Color grey{128, 128, 128, 0};
    SDL_SetColors(image, &grey, 0, 1);
    std::memset(image->pixels, 0, std::size_t(image->pitch) * GRID_HEIGHT);
    SDL_SetColorKey(image, SDL_SRCCOLORKEY, 0x12345678);
    std::string why;
    EXPECT_TRUE(set_background(image, 1, why)) << why;
    EXPECT_EQ(background[GRID_CELLS - 1], 0x00808080u);
    SDL_FreeSurface(image);
}

TEST(Background, OtherSizesAreFittedInEveryLayout)
{
    struct Case {
        int width, height, bits;
        Uint32 red, green, blue;
    } cases[] = {{501, 300, 24, 0x0000FF, 0x00FF00, 0xFF0000},
                 {250, 150, 32, 0x00FF0000, 0x0000FF00, 0x000000FF},
                 {640, 480, 16, 0xF800, 0x07E0, 0x001F},
                 // Taller than SDL 1.2's rectangles reach (rows 0 to 32767), as a long strip can be.
                 {100, 65535, 24, 0x0000FF, 0x00FF00, 0xFF0000}};
    std::vector<Pixel> expected(GRID_CELLS);
    for (const auto& c : cases) {
        SDL_Surface* image = fixture_surface(c.width, c.height, c.bits, c.red, c.green, c.blue, 0);
        // The picture's pixel words as SDL's own conversion reads them, fitted one output pixel at
        // a time.
        SDL_Surface* words =
            SDL_CreateRGBSurface(SDL_SWSURFACE, c.width, c.height, 32, RED_MASK, GREEN_MASK, BLUE_MASK, 0);
        ASSERT_EQ(SDL_BlitSurface(image, nullptr, words, nullptr), 0);
        std::vector<Pixel> stored;
        for (int row = 0; row < c.height; ++row) {
            const auto* line = reinterpret_cast<const Pixel*>(static_cast<Uint8*>(words->pixels) + row * words->pitch);
            stored.insert(stored.end(), line, line + c.width);
        }
        SDL_FreeSurface(words);
        reference_fit(stored, c.width, c.height, 1, expected.data());
        std::string why;
        ASSERT_TRUE(set_background(image, 1, why)) << c.width << " x " << c.height << ": " << why;
        for (int i = 0; i < GRID_CELLS; ++i) {
            ASSERT_EQ(background[i], expected[std::size_t(i)]) << c.width << " x " << c.height << ": pixel " << i;
        }
        SDL_FreeSurface(image);
    }
}

void append(Bytes& to, const Bytes& more)
{
    for (const unsigned char byte : more) {
        to.push_back(byte);
    }
}

Bytes be32(std::uint32_t v)
{
    return {Uint8(v >> 24), Uint8(v >> 16), Uint8(v >> 8), Uint8(v)};
}

// A PNG chunk: its length, type, data and the CRC-32 of type and data.
Bytes png_chunk(const char* type, const Bytes& data)
{
    Bytes typed(type, type + 4);
    append(typed, data);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char byte : typed) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
    }
    Bytes chunk = be32(std::uint32_t(data.size()));
    append(chunk, typed);
    append(chunk, be32(~crc));
    return chunk;
}

// A PNG of 8-bit RGBA (colour type 6), its rows unfiltered, in one stored deflate block: what
// any PNG decoder reads, made without one.
Bytes rgba_png(int width, int height, const std::vector<std::uint32_t>& rgba)
{
    Bytes raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < width; ++x) {
            append(raw, be32(rgba[std::size_t(y * width + x)]));
        }
    }
    std::uint32_t a = 1, b = 0;
    for (const unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    const auto length = std::uint16_t(raw.size());
    Bytes zlib = {0x78, 0x01, 1, Uint8(length), Uint8(length >> 8), Uint8(~length), Uint8(~length >> 8)};
    append(zlib, raw);
    append(zlib, be32(b << 16 | a));
    Bytes header = be32(std::uint32_t(width));
    append(header, be32(std::uint32_t(height)));
    append(header, {8, 6, 0, 0, 0});
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    append(file, png_chunk("IHDR", header));
    append(file, png_chunk("IDAT", zlib));
    append(file, png_chunk("IEND", {}));
    return file;
}

class PictureFile : public testing::Test {
  protected:
    fs::path folder = fs::path(testing::TempDir()) / ("ripples-picture-" + std::to_string(getpid()));
    fs::path file = folder / "background.jpg";
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(folder); }

    std::string refusal()
    {
        std::string why;
        EXPECT_FALSE(load_background(file.string().c_str(), why));
        return why;
    }
};

TEST_F(PictureFile, LoadsAPictureOfAnyFormatByItsContent)
{
    SDL_Surface* image = fixture_surface(GRID_WIDTH, GRID_HEIGHT, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    ASSERT_EQ(SDL_SaveBMP(image, file.string().c_str()), 0);
    SDL_FreeSurface(image);
    std::string why;
    ASSERT_TRUE(load_background(file.string().c_str(), why)) << why;
    expect_fixture_in_background("a BMP named background.jpg");
}

TEST_F(PictureFile, APngIsFittedWithTheColoursStoredWhateverItsAlpha)
{
    const int width = 9, height = 7;
    std::vector<std::uint32_t> rgba(width * height);
    std::vector<Pixel> colours;
    for (int i = 0; i < width * height; ++i) {
        rgba[std::size_t(i)] = std::uint32_t(i) * 0x2F1E3D5u << 8 | std::uint32_t(i * 37 % 256); // alpha from 0 up
        colours.push_back(rgba[std::size_t(i)] >> 8);
    }
    const Bytes png = rgba_png(width, height, rgba);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    std::string why;
    ASSERT_TRUE(load_background(file.string().c_str(), why)) << why;
    std::vector<Pixel> expected(GRID_CELLS);
    reference_fit(colours, width, height, 1, expected.data());
    for (int i = 0; i < GRID_CELLS; ++i) {
        ASSERT_EQ(background[i], expected[std::size_t(i)]) << "pixel " << i;
    }
}

TEST_F(PictureFile, PicturesTooLargeToDecodeWholeAreRefusedBeforeDecoding)
{
    // A PNG signature and header claiming 4000 x 3000, and nothing after: refused by its size.
    const unsigned char png[] = {0x89, 'P', 'N', 'G',  '\r', '\n', 0x1A, '\n', 0,    0, 0, 13, 'I', 'H', 'D',
                                 'R',  0,   0,   0x0F, 0xA0, 0,    0,    0x0B, 0xB8, 8, 2, 0,  0,   0};
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
    EXPECT_EQ(refusal(), "the PNG picture is 4000 x 3000 pixels, more than the 8.3 megapixels it may have here; "
                         "as a JPEG it may be larger");
}

TEST_F(PictureFile, HugeDeclaredJpegIsShownAndHugePngRefusedBeforeDecoding)
{
    // The project's own picture with its frame header claiming 16000 x 44000: decoded row by row
    // shrunk to an eighth, the missing rows grey, it is shown in a few megabytes.
    std::ifstream in(RIPPLES_ASSETS "/background.jpg", std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 2;
    while (!(bytes[at] == 0xFF && bytes[at + 1] >= 0xC0 && bytes[at + 1] <= 0xC2)) {
        ++at;
    }
    bytes[at + 5] = 44000 >> 8;
    bytes[at + 6] = 44000 & 0xFF;
    bytes[at + 7] = 16000 >> 8;
    bytes[at + 8] = 16000 & 0xFF;
    const auto write = [&](const Bytes& content) {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    };
    write(bytes);
    std::string why;
    EXPECT_TRUE(load_background(file.string().c_str(), why)) << why;

    // A PNG signature and header claiming 100000 x 100000, and nothing after.
    const Bytes png = {0x89, 'P', 'N', 'G',  '\r', '\n', 0x1A, '\n', 0,    0, 0, 13, 'I', 'H', 'D',
                       'R',  0,   1,   0x86, 0xA0, 0,    1,    0x86, 0xA0, 8, 2, 0,  0,   0};
    write(png);
    std::fill(background, background + GRID_CELLS, 0xABABABAB);
    EXPECT_FALSE(load_background(file.string().c_str(), why));
    EXPECT_EQ(why, "the PNG picture is 100000 x 100000 pixels, more than the 8.3 megapixels it may have here; "
                   "as a JPEG it may be larger");
    EXPECT_EQ(background[0], 0xABABABABu) << "nothing decoded";
}

TEST_F(PictureFile, LoadsTheProjectsOwnPicture)
{
    std::string why;
    EXPECT_TRUE(load_background(RIPPLES_ASSETS "/background.jpg", why)) << why;
}

TEST_F(PictureFile, RefusesWhatIsNoPicture)
{
    EXPECT_EQ(refusal(), "No such file or directory");

    fs::create_directory(file);
    EXPECT_EQ(refusal(), "not a regular file");
    fs::remove(file);

#ifndef _WIN32 // no FIFOs there, and symbolic links need rights users seldom have
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(refusal(), "not a regular file") << "a FIFO must not block the start";
    fs::remove(file);

    fs::create_symlink(folder / "nowhere.jpg", file);
    EXPECT_EQ(refusal(), "No such file or directory");
    fs::remove(file);
#endif

    for (const char* content : {"", "just some text\n", "\xFF\xD8\xFF\xE0"}) {
        std::ofstream(file, std::ios::binary) << content;
        EXPECT_FALSE(refusal().empty()) << "content of " << std::string(content).size() << " bytes";
    }
}

} // namespace
