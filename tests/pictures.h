// Helpers the picture tests share: files made in memory, read through the decoders as the
// demo reads them from disk, and surfaces fitted as the decoders give them.
#pragma once

#include "decoders.h"
#include "ripples.h"

#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

Bytes operator+(Bytes a, const Bytes& b);
Bytes be16(int value);
Bytes be32(std::uint32_t value);
Bytes le16(int value);
Bytes le32(std::int64_t value);
// The file's first bytes alone, as a file cut short.
Bytes cut(Bytes bytes, std::size_t keep);

// A file held in memory, read as the platform reads one from disk.
class MemoryInput final : public PictureInput {
  public:
    explicit MemoryInput(Bytes bytes) : bytes_(std::move(bytes)) {}
    std::size_t read(unsigned char* into, std::size_t most) override;
    bool seek_to(std::int64_t position) override;
    std::int64_t position() const override { return std::int64_t(at_); }
    std::int64_t size() const override { return std::int64_t(bytes_.size()); }

  private:
    Bytes bytes_;
    std::size_t at_ = 0;
};

// The decoder of the bytes, the road's own alone (no whole decoder of a platform's), or
// nullptr with the reason.
std::unique_ptr<PictureDecoder> decoder_of(const Bytes& bytes, std::string& why);

// The bytes' picture fitted into background, as the demo loads a file.
bool load_bytes(const Bytes& bytes, std::string& why);

// The picture file fitted into background, as the demo loads it.
bool load_background_file(const char* file_name, std::string& why);

// The window's pixels of a picture given as stored, fitted as the road fits any decoder's
// rows; background is left as it was.
std::vector<Pixel> fitted(const std::vector<Pixel>& stored, int width, int height, int orientation);

// A surface fitted into background as the decoders give one, turned by the orientation. The
// surface stays the caller's.
bool fit_surface(SDL_Surface* image, int orientation, std::string& why);

// A PNG chunk: its length, type, data and the CRC-32 of type and data.
Bytes png_chunk(const char* type, const Bytes& data);

// A zlib stream of the bytes in stored (uncompressed) deflate blocks.
Bytes zlib_stored(const Bytes& raw);

// A PNG of the given colour type and bit depth from its rows as stored, each with its filter
// byte first, in stored deflate blocks, with the chunks given before its data.
Bytes png_file(int width, int height, int colour_type, int depth, const Bytes& raw, const Bytes& chunks,
               bool interlaced = false);

// A PNG of 8-bit RGBA (colour type 6) or RGB (2), its rows unfiltered, in one stored deflate
// block: what any PNG decoder reads, made without one. pixels are 0xRRGGBBAA or 0x00RRGGBB.
Bytes simple_png(int width, int height, const std::vector<std::uint32_t>& pixels, bool alpha, bool interlaced = false);

// A BMP's layout: bits a pixel, compression, header size, masks (after a 40-byte header, inside
// a later one), palette (four bytes a colour, blue first) and the colours it says it uses.
struct Layout {
    int bits;
    int compression = 0;
    std::uint32_t info = 40;
    Bytes masks = {};
    Bytes palette = {};
    std::uint32_t colours = 0;
};

// A BMP file of the layout and the stored pixel bytes (negative height: top row first).
Bytes bmp_file(int width, int height, const Layout& layout, const Bytes& pixels);
// Channel masks as a BMP stores them.
Bytes masks(std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint32_t alpha = 0);
// Rows of bytes, each padded to four.
Bytes rows(const std::vector<Bytes>& stored);

// LZW data of the given codes (indices below 4), a clear code before every one, so every code
// stays 3 bits and no table is ever built.
Bytes lzw(const std::vector<int>& indices);

// A GIF's first image: where it lies on the screen, whether interlaced, its indices as stored.
struct GifImage {
    int left, top, width, height;
    bool interlaced;
    std::vector<int> indices;
};
// A GIF of one image on a screen, with a global colour table of two colours (six bytes) and,
// unless transparent is negative, a graphic control extension naming a transparent index.
Bytes gif_file(int screen_width, int screen_height, const GifImage& image, const Bytes& colours, int transparent);
