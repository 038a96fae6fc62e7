// The background picture: every decoded layout lands as the same pixel words, other sizes
// and files that are no picture are refused.

#include "pictures.h"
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

// An asymmetric fixture: no two of the corners, rows or channels look alike, so a flip,
// an offset or a swap of channels shows.
Pixel fixture_colour(int row, int column)
{
    // The corner has a value the formula would not give (0x000700C8), with three different bytes,
    // so a picture that is shifted or has its channels swapped already fails at the first pixel.
    if (row == 0 && column == 0) {
        return 0x00123456;
    }
    // Each channel wraps at 256 by itself before it is shifted into place, so none spills into the
    // next and the top byte stays 0. Row 1, column 2 gives red 10, green 11 and blue 222:
    // 0x000A0BDE.
    return static_cast<Pixel>((row * 3 + 7) % 256 << 16 | (column * 5 + row) % 256 << 8 | (column * 11 + 200) % 256);
}

// A surface of the given layout holding the fixture, pixel by pixel through SDL's own mapping.
SDL_Surface* fixture_surface(int width, int height, int bits, Uint32 red, Uint32 green, Uint32 blue, Uint32 alpha)
{
    // The surface belongs to the caller, who frees it with SDL_FreeSurface.
    SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, bits, red, green, blue, alpha);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const Pixel colour = fixture_colour(row, column);
            // SDL packs the colour by the surface's own masks, so one fixture serves every layout.
            // A 16-bit layout keeps only 5 or 6 bits of a channel, so what it holds is no longer
            // exactly fixture_colour.
            const Uint32 value =
                SDL_MapRGBA(surface->format, Uint8(colour >> 16), Uint8(colour >> 8), Uint8(colour), SDL_ALPHA_OPAQUE);
            // The pitch is in bytes and can be more than the pixels need: a row of 501 pixels of 3
            // bytes takes 1503 bytes, padded to 1504. Stepping by width alone would slant the
            // picture.
            Uint8* at =
                static_cast<Uint8*>(surface->pixels) + row * surface->pitch + column * surface->format->BytesPerPixel;
            // Just the pixel's own bytes are copied. Storing all four bytes of value in a 24-bit
            // surface would run into the next pixel, and past the buffer at the very last one.
            std::memcpy(at, &value, surface->format->BytesPerPixel); // little-endian: low bytes first
        }
    }
    return surface;
}

// ASSERT_EQ returns from this helper alone, at the first wrong pixel: the test is marked failed,
// but the caller carries on and still frees its surface.
void expect_fixture_in_background(const char* what)
{
    EXPECT_EQ(background[0], 0x00123456u) << what << ": top-left pixel";
    for (int i = 0; i < GRID_CELLS; ++i) {
        ASSERT_EQ(background[i], fixture_colour(i / GRID_WIDTH, i % GRID_WIDTH))
            << what << ": pixel " << i / GRID_WIDTH << "," << i % GRID_WIDTH;
    }
}

// A mask says where a channel lies in the pixel read as a little-endian number, so red at 0x0000FF
// is the first byte in memory and red at 0xFF0000 the third.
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
        {"32-bit with an opaque alpha (as PNG decodes)", 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, true},
        {"32-bit pixel words already", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, false},
    };
    for (const auto& c : cases) {
        // No fixture colour has a top byte other than 0, so a pixel that fit_surface leaves
        // unwritten still reads 0xABABABAB and fails the comparison. It also clears away the
        // previous case's picture, which would otherwise match.
        std::fill(background, background + GRID_CELLS, 0xABABABAB);
        SDL_Surface* image = fixture_surface(GRID_WIDTH, GRID_HEIGHT, c.bits, c.red, c.green, c.blue, c.alpha);
        // With this flag SDL blends by each pixel's alpha when it blits. The fixture's alpha is
        // opaque throughout, so blending must leave the colours as they are.
        if (c.with_alpha_flag) {
            SDL_SetAlpha(image, SDL_SRCALPHA, SDL_ALPHA_OPAQUE);
        }
        std::string why;
        EXPECT_TRUE(fit_surface(image, 1, why)) << c.what << ": " << why;
        expect_fixture_in_background(c.what);
        SDL_FreeSurface(image);
    }
}

// The surface holds indexes, not colours, so the background is right only if each index is looked
// up in the picture's own palette.
TEST(Background, PalettePictureIsConverted)
{
    SDL_Surface* image = SDL_CreateRGBSurface(SDL_SWSURFACE, GRID_WIDTH, GRID_HEIGHT, 8, 0, 0, 0, 0);
    SDL_Color colours[256];
    for (int i = 0; i < 256; ++i) {
        // Red rises and green falls with the index, so no two entries are alike and a lookup off
        // by one shows. Blue wraps: entry 40 has 280 - 256 = 24.
        colours[i] = {Uint8(i), Uint8(255 - i), Uint8(i * 7), 0};
    }
    SDL_SetColors(image, colours, 0, 256);
    for (int row = 0; row < GRID_HEIGHT; ++row) {
        for (int column = 0; column < GRID_WIDTH; ++column) {
            static_cast<Uint8*>(image->pixels)[row * image->pitch + column] = Uint8(row + column);
        }
    }
    std::string why;
    ASSERT_TRUE(fit_surface(image, 1, why)) << why;
    for (int i = 0; i < GRID_CELLS; ++i) {
        // The same wrap as the Uint8 above: where row and column add up to 300 the index is 44,
        // whose colour is red 44, green 211, blue 52.
        const SDL_Color c = colours[(i / GRID_WIDTH + i % GRID_WIDTH) % 256];
        ASSERT_EQ(background[i], Pixel(c.r << 16 | c.g << 8 | c.b)) << "pixel " << i;
    }
    SDL_FreeSurface(image);

    // A strip as tall as SDL 1.2's rectangles reach keeps its palette to its last row; one row
    // more is refused in a line rather than drawn wrong.
    const int width = 100, height = 32768;
    image = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 8, 0, 0, 0, 0);
    SDL_SetColors(image, colours, 0, 256);
    std::vector<Pixel> stored;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // Three steps a row and one a column, wrapping at 256, so a row lost or repeated far
            // down the strip changes the colours that are fitted.
            const Uint8 index = Uint8(row * 3 + column);
            static_cast<Uint8*>(image->pixels)[row * image->pitch + column] = index;
            stored.push_back(Pixel(colours[index].r << 16 | colours[index].g << 8 | colours[index].b));
        }
    }
    std::vector<Pixel> expected(GRID_CELLS);
    // The reference gets the colours already looked up, so it depends neither on SDL's palette
    // conversion nor on its rectangles.
    expected = fitted(stored, width, height, 1);
    ASSERT_TRUE(fit_surface(image, 1, why)) << why;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), background));
    SDL_FreeSurface(image);
    // One row more would be row 32768, which the signed 16-bit positions of SDL 1.2's rectangles
    // cannot hold: they end at 32767.
    image = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height + 1, 8, 0, 0, 0, 0);
    EXPECT_FALSE(fit_surface(image, 1, why));
    EXPECT_EQ(why, "the picture is 32769 rows tall, more than the 32768 SDL converts");
    SDL_FreeSurface(image);
}

TEST(Background, LayoutsNoDecoderGivesAreRefusedOrConvertedSafely)
{
    // Found by fuzzing: SDL's conversion reads outside its tables on these.
    struct Case {
        // The masks are what is wrong in these cases, not the size, which is the grid's own. In
        // the last one, for instance, red has bits 12 to 15 and 20 to 23 with a gap between them.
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
        // SDL makes a surface with such masks without complaint, so the refusal has to come from
        // fit_surface, before it has SDL convert anything.
        ASSERT_NE(image, nullptr) << c.what;
        std::string why;
        EXPECT_FALSE(fit_surface(image, 1, why)) << c.what;
        EXPECT_NE(why.find("cannot be converted"), std::string::npos) << c.what << ": " << why;
        SDL_FreeSurface(image);
    }

    // A palette picture whose colour key lies outside its palette: the key plays no part.
    SDL_Surface* image = SDL_CreateRGBSurface(SDL_SWSURFACE, GRID_WIDTH, GRID_HEIGHT, 8, 0, 0, 0, 0);
    // The grey is entry 0, the one entry set here, and every pixel is made to use it below.
    SDL_Color grey{128, 128, 128, 0};
    SDL_SetColors(image, &grey, 0, 1);
    std::memset(image->pixels, 0, std::size_t(image->pitch) * GRID_HEIGHT);
    // The key is far above 255, the highest index an 8-bit pixel can have, so it matches no pixel
    // and none may turn transparent.
    SDL_SetColorKey(image, SDL_SRCCOLORKEY, 0x12345678);
    std::string why;
    EXPECT_TRUE(fit_surface(image, 1, why)) << why;
    // 128 is 0x80 in each channel: the last pixel is shown grey, not black as a keyed pixel would
    // be.
    EXPECT_EQ(background[GRID_CELLS - 1], 0x00808080u);
    SDL_FreeSurface(image);
}

// A picture wider than the grid, one of another shape, a 16-bit one and a very tall strip, each
// compared with a fit worked out apart from fit_surface.
TEST(Background, OtherSizesAreFittedInEveryLayout)
{
    struct Case {
        int width, height, bits;
        Uint32 red, green, blue;
    } cases[] = {{501, 300, 24, 0x0000FF, 0x00FF00, 0xFF0000},
                 {250, 150, 32, 0x00FF0000, 0x0000FF00, 0x000000FF},
                 {640, 480, 16, 0xF800, 0x07E0, 0x001F},
                 // Taller than SDL 1.2's rectangles reach (rows 0 to 32767), as a long strip can be.
                 {100, 32768, 24, 0x0000FF, 0x00FF00, 0xFF0000}};
    std::vector<Pixel> expected(GRID_CELLS);
    for (const auto& c : cases) {
        SDL_Surface* image = fixture_surface(c.width, c.height, c.bits, c.red, c.green, c.blue, 0);
        // The picture's pixel words as SDL's own conversion reads them, fitted one output pixel at
        // a time.
        SDL_Surface* words =
            SDL_CreateRGBSurface(SDL_SWSURFACE, c.width, c.height, 32, RED_MASK, GREEN_MASK, BLUE_MASK, 0);
        // The expected colours are taken after SDL's conversion, not from fixture_colour, because
        // the 5-6-5 layout has already lost low bits that no conversion brings back.
        ASSERT_EQ(SDL_BlitSurface(image, nullptr, words, nullptr), 0);
        std::vector<Pixel> stored;
        for (int row = 0; row < c.height; ++row) {
            // Rows are found by the pitch and then copied by width, so any padding at the end of a
            // row stays out of stored, which fitted takes as rows without gaps.
            const auto* line = reinterpret_cast<const Pixel*>(static_cast<Uint8*>(words->pixels) + row * words->pitch);
            stored.insert(stored.end(), line, line + c.width);
        }
        SDL_FreeSurface(words);
        expected = fitted(stored, c.width, c.height, 1);
        std::string why;
        ASSERT_TRUE(fit_surface(image, 1, why)) << c.width << " x " << c.height << ": " << why;
        for (int i = 0; i < GRID_CELLS; ++i) {
            ASSERT_EQ(background[i], expected[std::size_t(i)]) << c.width << " x " << c.height << ": pixel " << i;
        }
        SDL_FreeSurface(image);
    }
}

class PictureFile : public testing::Test {
  protected:
    // The process id keeps test programs running at the same time out of each other's folder. This
    // member must be declared before file, which is built from it.
    fs::path folder = fs::path(testing::TempDir()) / ("ripples-picture-" + std::to_string(getpid()));
    fs::path file = folder / "background.jpg";
    void SetUp() override { fs::create_directories(folder); }
    // Runs after a failed assertion too, and takes whatever a test left at the path with it, be it
    // a file, a folder or a link.
    void TearDown() override { fs::remove_all(folder); }

    // Expects the file at the fixture's path to be refused and gives back the reason. If it loads
    // after all, the test is marked failed here and the caller goes on.
    std::string refusal()
    {
        std::string why;
        EXPECT_FALSE(load_background_file(file.string().c_str(), why));
        return why;
    }
};

TEST_F(PictureFile, LoadsAPictureOfAnyFormatByItsContent)
{
    // Blue, green, red in memory, with no alpha, is how a 24-bit BMP stores its pixels, and BMP
    // loses nothing, so the fixture can be compared exactly after the trip through the file.
    SDL_Surface* image = fixture_surface(GRID_WIDTH, GRID_HEIGHT, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    ASSERT_EQ(SDL_SaveBMP(image, file.string().c_str()), 0);
    SDL_FreeSurface(image);
    std::string why;
    ASSERT_TRUE(load_background_file(file.string().c_str(), why)) << why;
    expect_fixture_in_background("a BMP named background.jpg");
}

TEST_F(PictureFile, TransparencyIsShownOverBlack)
{
    // Every alpha from 0 up, interlaced or not: each colour over black, rounded to nearest.
    const int width = 9, height = 7;
    // Each word holds red, green and blue from the top down and alpha in its lowest byte, unlike a
    // background word, whose top byte is the empty one.
    std::vector<std::uint32_t> rgba(width * height);
    std::vector<Pixel> colours;
    for (int i = 0; i < width * height; ++i) {
        // Pixel 0 is fully transparent, pixel 1 is made fully opaque, and the others step by 37
        // round 256: pixel 2 has 74 and pixel 7 has 259 - 256 = 3.
        const unsigned alpha = i == 1 ? 255 : unsigned(i * 37 % 256);
        rgba[std::size_t(i)] = std::uint32_t(i) * 0x2F1E3D5u << 8 | alpha;
        // Dropping the alpha byte leaves the colour in the low 24 bits, where red, green and blue
        // are then picked out at 16, 8 and 0.
        const Pixel stored = rgba[std::size_t(i)] >> 8;
        colours.push_back(Pixel(over_black(stored >> 16 & 0xFF, alpha)) << 16 |
                          Pixel(over_black(stored >> 8 & 0xFF, alpha)) << 8 | Pixel(over_black(stored & 0xFF, alpha)));
    }
    // The expected picture rests on over_black, so it is checked by hand first: half alpha on full
    // white gives 255 * 128 / 255 = 128, no alpha gives black, and full alpha changes nothing.
    EXPECT_EQ(over_black(255, 128), 128u);
    EXPECT_EQ(over_black(255, 0), 0u);
    EXPECT_EQ(over_black(201, 255), 201u);
    std::vector<Pixel> expected(GRID_CELLS);
    expected = fitted(colours, width, height, 1);
    for (const bool interlaced : {false, true}) {
        std::string why;
        // With true the words carry an alpha, as built above. The tests that pass false give plain
        // pixel words instead.
        ASSERT_TRUE(load_bytes(simple_png(width, height, rgba, true, interlaced), why)) << why;
        for (int i = 0; i < GRID_CELLS; ++i) {
            ASSERT_EQ(background[i], expected[std::size_t(i)]) << "interlaced " << interlaced << ": pixel " << i;
        }
    }

    // A palette picture's colour key is transparent: black, as where nothing is drawn.
    SDL_Surface* image = SDL_CreateRGBSurface(SDL_SWSURFACE, GRID_WIDTH, GRID_HEIGHT, 8, 0, 0, 0, 0);
    SDL_Color colours_of_key[2] = {{200, 100, 50, 0}, {10, 20, 30, 0}};
    SDL_SetColors(image, colours_of_key, 0, 2);
    std::memset(image->pixels, 0, std::size_t(image->pitch) * GRID_HEIGHT);
    // One pixel uses entry 1, which is the key, and the rest entry 0, so the test sees both that
    // the key is honoured and that it does not spread to its neighbours.
    static_cast<Uint8*>(image->pixels)[0] = 1;
    SDL_SetColorKey(image, SDL_SRCCOLORKEY, 1);
    std::string why;
    ASSERT_TRUE(fit_surface(image, 1, why)) << why;
    EXPECT_EQ(background[0], 0u) << "the keyed pixel";
    // Entry 0 as a word: 200, 100 and 50 are 0xC8, 0x64 and 0x32.
    EXPECT_EQ(background[1], 0x00C86432u);
    SDL_FreeSurface(image);
}

TEST_F(PictureFile, SizesAreCheckedBeforeAnythingIsDecoded)
{
    // Headers claiming more than may be held, with nothing of the picture after them.
    const Bytes idat = png_chunk("IDAT", Bytes{0x78, 0x01});
    const auto png = [&](std::uint32_t width, std::uint32_t height, bool interlaced) {
        // The signature and a header of 8 bits a channel, colour type 2 (red, green, blue), then
        // compression, filter and interlacing. png_chunk wraps the fields, so only the claimed
        // size is out of the ordinary.
        return Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'} +
               png_chunk("IHDR", be32(width) + be32(height) + Bytes{8, 2, 0, 0, Uint8(interlaced)}) + idat;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        std::string reason;
    } cases[] = {
        {"interlaced, decoded whole", png(4000, 3000, true),
         "the PNG picture is 4000 x 3000 pixels, more than the 8.3 megapixels it may have here; saved without "
         "interlacing it may be larger"},
        {"a side over a million", png(2'000'000, 10, false),
         "the PNG picture is 2000000 x 10 pixels, more than the 1000000 a side may have"},
        {"no pixels", png(0, 10, false), "the PNG picture is 0 x 10 pixels, it has none to show"},
    };
    for (const auto& c : cases) {
        std::fill(background, background + GRID_CELLS, 0xABABABAB);
        std::string why;
        // Finding the decoder must succeed, as the bytes do begin like a PNG. The size is refused
        // in the next step, by load_background.
        const std::unique_ptr<PictureDecoder> decoder = decoder_of(c.bytes, why);
        ASSERT_NE(decoder, nullptr) << c.what;
        // The first case claims 4000 x 3000 = 12 megapixels against the 8.3 allowed. The second
        // has only 20, but its width of 2000000 is twice what a side may have.
        EXPECT_FALSE(load_background(*decoder, why)) << c.what;
        // The rest of this line is libpng's own wording, so only its beginning is compared. rfind
        // from position 0 finds the text nowhere but at the start.
        if (std::string(c.what) == "no pixels") {
            EXPECT_EQ(why.rfind("cannot decode the PNG picture: ", 0), 0u) << why; // libpng refuses it first
        } else {
            EXPECT_EQ(why, c.reason) << c.what;
        }
        EXPECT_EQ(background[0], 0xABABABABu) << c.what << ": nothing decoded";
    }
}

TEST_F(PictureFile, HugeDeclaredPicturesGivenRowByRowAreShown)
{
    // The project's own picture with its frame header claiming 16000 x 44000: decoded row by row
    // shrunk to an eighth, the missing rows grey, it is shown in a few megabytes.
    std::ifstream in(RIPPLES_ASSETS "/background.jpg", std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first two bytes are the JPEG's start marker. The scan goes on from there to the frame
    // header, marker 0xFFC0 to 0xFFC2, which is where the picture's size is stored.
    std::size_t at = 2;
    while (!(bytes[at] == 0xFF && bytes[at + 1] >= 0xC0 && bytes[at + 1] <= 0xC2)) {
        ++at;
    }
    // After the marker come two bytes of length and one of precision, then height and width, high
    // byte first: 44000 is 0xABE0 and 16000 is 0x3E80.
    bytes[at + 5] = 44000 >> 8;
    bytes[at + 6] = 44000 & 0xFF;
    bytes[at + 7] = 16000 >> 8;
    bytes[at + 8] = 16000 & 0xFF;
    std::string why;
    EXPECT_TRUE(load_bytes(bytes, why)) << why;

    // A PNG 20000 pixels wide and 10 high, which a whole decoder could not hold, row by row.
    const int width = 20000, height = 10;
    std::vector<std::uint32_t> pixels(std::size_t(width * height));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Scattered colours make neighbouring pixels differ, so a fit that takes the wrong columns
        // shows. The mask clears the top byte, which a background word leaves 0.
        pixels[i] = std::uint32_t(i * 2654435761u) & 0xFFFFFF;
    }
    ASSERT_TRUE(load_bytes(simple_png(width, 1, pixels, false), why)) << why;
    std::vector<Pixel> expected(GRID_CELLS);
    expected = fitted(std::vector<Pixel>(pixels.begin(), pixels.begin() + width), width, 1, 1);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), background)) << "a 20000 x 1 PNG";
    (void)height;
}

// A file whose reading fails half-way, as a disk's can.
class FailingInput final : public PictureInput {
  public:
    // Just the first half of the bytes is held while size_ keeps the full length, so the header
    // and the first rows read normally and the failure comes in the middle of decoding.
    explicit FailingInput(const Bytes& bytes)
        : memory_(Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2))), size_(bytes.size())
    {
    }
    std::size_t read(unsigned char* into, std::size_t most) override
    {
        const std::size_t got = memory_.read(into, most);
        // A short read means the held half has run out. The error set here is what tells a failing
        // disk from a file that simply ends, which leaves error empty.
        if (got < most) {
            error = "Input/output error";
        }
        return got;
    }
    bool seek_to(std::int64_t position) override { return memory_.seek_to(position); }
    std::int64_t position() const override { return memory_.position(); }
    // The whole file's size, not the half's, so that a decoder has no reason to take the input for
    // a file cut short.
    std::int64_t size() const override { return std::int64_t(size_); }

  private:
    MemoryInput memory_;
    std::size_t size_;
};

TEST_F(PictureFile, ADecodeFailingPartWayLeavesTheBackgroundAsItWas)
{
    std::vector<std::uint32_t> pixels(200 * 100, 0x00336699);
    const Bytes png = simple_png(200, 100, pixels, false);
    std::ifstream in(RIPPLES_ASSETS "/background.jpg", std::ios::binary);
    Bytes jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t frame = 2;
    while (!(jpeg[frame] == 0xFF && jpeg[frame + 1] >= 0xC0 && jpeg[frame + 1] <= 0xC2)) {
        ++frame;
    }
    // This is the high byte of the width in the frame header, seven bytes after the marker's
    // start; the low byte keeps its value.
    jpeg[frame + 7] = 0x02; // 512 wide, so it is decoded by rows, not whole
    for (const auto& [what, bytes] : {std::pair{"PNG", png}, std::pair{"JPEG", jpeg}}) {
        // A PNG cut short is refused too, as its decoder cannot fill in what is missing.
        for (const auto& [cut, thread] :
             {std::pair{false, DecodingThread::the_callers}, std::pair{false, DecodingThread::beside_the_fit},
              std::pair{true, DecodingThread::the_callers}, std::pair{true, DecodingThread::beside_the_fit}}) {
            std::fill(background, background + GRID_CELLS, 0xABABABAB);
            std::string why;
            std::unique_ptr<PictureInput> input;
            if (cut) {
                // A file that really is half as long: its size agrees with its bytes and reading
                // it ends without an error.
                input = std::make_unique<MemoryInput>(
                    Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2)));
            } else {
                input = std::make_unique<FailingInput>(bytes);
            }
            // An empty PlatformDecoder offers no decoder of the platform's, so the PNG and JPEG
            // decoders that read row by row are the ones tested.
            const std::unique_ptr<PictureDecoder> decoder = decoder_for(std::move(input), PlatformDecoder{}, why);
            ASSERT_NE(decoder, nullptr) << what;
            const bool loaded = load_background(*decoder, why, thread);
            // Missing data alone does not stop a JPEG, but a read error does, so the same half of
            // the file is shown here and refused when it comes through FailingInput.
            if (cut && std::string(what) == "JPEG") {
                EXPECT_TRUE(loaded) << "a JPEG cut short is shown as far as it goes: " << why;
                continue;
            }
            EXPECT_FALSE(loaded) << what;
            EXPECT_EQ(why, std::string("cannot decode the ") + what + " picture: " +
                               (cut ? "the file is cut short" : "cannot read the file: Input/output error"));
            // Rows were decoded before the failure, so this holds only if the fitted picture is
            // kept elsewhere until the last row is in.
            EXPECT_TRUE(std::all_of(background, background + GRID_CELLS, [](Pixel p) { return p == 0xABABABABu; }))
                << what;
        }
    }
}

// Rows of a made-up picture whose every pixel says where it is, failing or throwing at a row.
class CountingDecoder final : public PictureDecoder {
  public:
    // What happens when read_row comes to last_row_: nothing, a refusal with a reason, or an
    // exception. Passing -1 as that row matches none, as rows count from 0.
    enum class End { none, fails, throws };
    CountingDecoder(int width, int height, int last_row, End end)
        : width_(width), height_(height), last_row_(last_row), end_(end), row_(std::size_t(width))
    {
    }
    bool read_header(StoredPicture& picture, std::string&) override
    {
        picture.format = "PNG";
        picture.width = width_;
        picture.height = height_;
        return true;
    }
    // The plan is ignored and the rows come at full size, so the shrinking is all left to the fit.
    bool start(const PicturePlan&, int& width, int& height, std::string&) override
    {
        width = width_;
        height = height_;
        return true;
    }
    const Pixel* read_row(std::string& why) override
    {
        // Checked before the row is made, so a last row of 0 fails with no row handed out at all,
        // and one of height - 1 with all but one.
        if (next_ == last_row_ && end_ == End::fails) {
            why = "row " + std::to_string(next_) + " is broken";
            return nullptr;
        }
        if (next_ == last_row_ && end_ == End::throws) {
            // Stands for memory running out during decoding, which may happen on the decoder's own
            // thread.
            throw std::bad_alloc();
        }
        for (int x = 0; x < width_; ++x) {
            // Neighbours differ by 7 across and 13 down, so rows that are swapped, skipped or
            // given twice change the result: column 2 of row 3 is 14 + 39 = 53.
            row_[std::size_t(x)] = Pixel(x * 7 + next_ * 13) & 0xFFFFFF;
        }
        ++next_;
        // The same buffer is handed out each time and the next call overwrites it, so rows
        // gathered into a batch have to be copied first.
        return row_.data();
    }

  private:
    int width_, height_, last_row_;
    End end_;
    int next_ = 0;
    std::vector<Pixel> row_;
};

TEST_F(PictureFile, TheDecoderBesideTheFitGivesTheSameBytesAndTheSameEnds)
{
    // Wide rows (a batch of a few rows) and narrow ones (many rows a batch), with the last row
    // of the picture where a batch ends and where it does not.
    using End = CountingDecoder::End;
    for (const auto& [width, height] : {std::pair{9000, 1201}, std::pair{640, 480}, std::pair{37, 3000}}) {
        // Each load needs a decoder of its own, as next_ counts on through the picture and is not
        // set back.
        CountingDecoder one(width, height, -1, End::none), beside(width, height, -1, End::none);
        std::string why;
        ASSERT_TRUE(load_background(one, why, DecodingThread::the_callers)) << why;
        // The result on the caller's thread is the reference. It is copied because the next load
        // writes to the same background, which is then overwritten so that a load doing nothing
        // cannot pass.
        const std::vector<Pixel> expected(background, background + GRID_CELLS);
        std::fill(background, background + GRID_CELLS, 0xABABABAB);
        ASSERT_TRUE(load_background(beside, why, DecodingThread::beside_the_fit)) << why;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), background)) << width << " x " << height;
        // The very first row, the one after it, the middle and the last: for 1201 rows these are
        // 0, 1, 600 and 1200.
        for (const int last_row : {0, 1, height / 2, height - 1}) {
            std::fill(background, background + GRID_CELLS, 0xABABABAB);
            CountingDecoder failing(width, height, last_row, End::fails);
            EXPECT_FALSE(load_background(failing, why, DecodingThread::beside_the_fit));
            EXPECT_EQ(why, "row " + std::to_string(last_row) + " is broken");
            CountingDecoder throwing(width, height, last_row, End::throws);
            // An exception that escapes a thread's function ends the whole program, so it has to
            // be caught there and thrown again to whoever called load_background.
            EXPECT_THROW(load_background(throwing, why, DecodingThread::beside_the_fit), std::bad_alloc);
            // One check serves both loads above, as neither the failing nor the throwing one may
            // touch the background.
            EXPECT_TRUE(std::all_of(background, background + GRID_CELLS, [](Pixel p) { return p == 0xABABABABu; }));
        }
    }
}

TEST_F(PictureFile, LoadsTheProjectsOwnPicture)
{
    std::string why;
    EXPECT_TRUE(load_background_file(RIPPLES_ASSETS "/background.jpg", why)) << why;
}

TEST_F(PictureFile, RefusesWhatIsNoPicture)
{
    // SetUp made the folder but no file in it, so the path is still free.
    EXPECT_EQ(refusal(), "No such file or directory");

    // A folder takes the picture's name. On Linux it can be opened for reading, so it is the kind
    // of file that has to be checked, not whether opening works.
    fs::create_directory(file);
    EXPECT_EQ(refusal(), "not a regular file");
    fs::remove(file);

#ifndef _WIN32 // no FIFOs there, and symbolic links need rights users seldom have
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here: a mistake
    // would show as a test that hangs.
    EXPECT_EQ(refusal(), "not a regular file") << "a FIFO must not block the start";
    fs::remove(file);

    // The link itself exists but leads nowhere. Opening follows it, so the reason is the one for a
    // missing file.
    fs::create_symlink(folder / "nowhere.jpg", file);
    EXPECT_EQ(refusal(), "No such file or directory");
    fs::remove(file);
#endif

    // An empty file, one with no picture's signature, and one that starts as a JPEG does but ends
    // after four bytes, so it is recognised and fails later than the others.
    for (const char* content : {"", "just some text\n", "\xFF\xD8\xFF\xE0"}) {
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before refusal reads it.
        std::ofstream(file, std::ios::binary) << content;
        EXPECT_FALSE(refusal().empty()) << "content of " << std::string(content).size() << " bytes";
    }
}

} // namespace
