/*
 * Builds PNG, BMP and GIF files byte by byte in memory, and runs bytes, files and surfaces through
 * the demo's decoders and its fit. The byte-order helpers feed the chunk, stream and header
 * makers, which feed the makers of whole files; finished bytes then reach a decoder through a
 * MemoryInput. Loading and fitting write to the shared background array, so a later call replaces
 * what an earlier one left there. Only fitted puts the old contents back.
 */
#include "pictures.h"

#include "fit.h"
#include "platform.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

// The left operand is taken by value and grown in place, so a chain of sums passes one buffer
// along instead of copying it at each step.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes be16(int value)
{
    return {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

Bytes be32(std::uint32_t v)
{
    return {Uint8(v >> 24), Uint8(v >> 16), Uint8(v >> 8), Uint8(v)};
}

Bytes le16(int value)
{
    return {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
}

// The 64-bit parameter takes negative ints and full unsigned 32-bit values alike; the cast then
// wraps modulo 2^32, so -2 is stored as FE FF FF FF.
Bytes le32(std::int64_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    return {Uint8(v), Uint8(v >> 8), Uint8(v >> 16), Uint8(v >> 24)};
}

// keep must not exceed the size: resize would lengthen the file with zeros instead.
Bytes cut(Bytes bytes, std::size_t keep)
{
    bytes.resize(keep);
    return bytes;
}

std::size_t MemoryInput::read(unsigned char* into, std::size_t most)
{
    // The test comes before the subtraction because a seek may have left at_ past the end, where
    // the unsigned difference would wrap to a huge count. There a read gives 0 bytes.
    const std::size_t count = at_ < bytes_.size() ? std::min(most, bytes_.size() - at_) : 0;
    std::copy_n(bytes_.data() + at_, count, into);
    at_ += count;
    return count;
}

// Positions are not checked here; one past the end shows only in the next read, which gives
// nothing.
bool MemoryInput::seek_to(std::int64_t position)
{
    at_ = std::size_t(position);
    return true;
}

std::unique_ptr<PictureDecoder> decoder_of(const Bytes& bytes, std::string& why)
{
    // The input holds its own copy of the bytes, so the decoder may outlive the caller's buffer.
    return decoder_for(std::make_unique<MemoryInput>(bytes), PlatformDecoder{}, why);
}

bool load_bytes(const Bytes& bytes, std::string& why)
{
    const std::unique_ptr<PictureDecoder> decoder = decoder_of(bytes, why);
    // Without a decoder the load is not tried, and why keeps the reason decoder_of gave.
    return decoder != nullptr && load_background(*decoder, why, DECODING_THREAD);
}

bool load_background_file(const char* file_name, std::string& why)
{
    return load_picture(file_name, why);
}

bool fit_surface(SDL_Surface* image, int orientation, std::string& why)
{
    ++image->refcount; // SurfaceRows frees it: the caller's reference stays
    SurfaceRows rows(image);
    if (!rows.start(why)) {
        return false;
    }
    PictureFit fit(rows.width(), rows.height(), orientation);
    for (int r = 0; r < rows.height(); ++r) {
        // A row that cannot be read ends the fit after the rows above it have been added.
        const Pixel* row = rows.read_row(why);
        if (row == nullptr) {
            return false;
        }
        fit.add_row(row);
    }
    return true;
}

Bytes png_chunk(const char* type, const Bytes& data)
{
    // Type and data are joined first because the CRC covers both but not the length. Only the
    // first four characters of type are used.
    const Bytes typed = Bytes(type, type + 4) + data;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char byte : typed) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) {
            // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial
            // is applied without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
    }
    return be32(std::uint32_t(data.size())) + typed + be32(~crc);
}

Bytes zlib_stored(const Bytes& raw)
{
    // The Adler-32 sums, reduced after every byte so that neither can overflow. A single byte 0
    // gives a = 1 and b = 1, stored as 00 01 00 01.
    std::uint32_t a = 1, b = 0;
    for (const unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    // Stored deflate blocks of up to 65535 bytes each, the last one marked.
    Bytes zlib = {0x78, 0x01};
    // The at == 0 test gives empty input one empty block, as a stream needs a last block. 70000
    // bytes make two blocks, of 65535 and 4465.
    for (std::size_t at = 0; at == 0 || at < raw.size(); at += 65535) {
        const std::size_t count = std::min<std::size_t>(65535, raw.size() - at);
        const auto length = std::uint16_t(count);
        // A block starts with its last-block flag, then its length and the length's complement,
        // low byte first: 4465 is 0x1171, stored as 71 11 8E EE.
        zlib = zlib + Bytes{Uint8(at + count == raw.size()), Uint8(length), Uint8(length >> 8), Uint8(~length),
                            Uint8(~length >> 8)};
        zlib.insert(zlib.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + count));
    }
    return zlib + be32(b << 16 | a);
}

Bytes png_file(int width, int height, int colour_type, int depth, const Bytes& raw, const Bytes& chunks,
               bool interlaced)
{
    const Bytes zlib = zlib_stored(raw);
    const Bytes header = be32(std::uint32_t(width)) + be32(std::uint32_t(height)) +
                         Bytes{Uint8(depth), Uint8(colour_type), 0, 0, Uint8(interlaced ? 1 : 0)};
    // The extra chunks go between IHDR and IDAT, where a palette or a colour profile has to stand.
    return Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'} + png_chunk("IHDR", header) + chunks +
           png_chunk("IDAT", zlib) + png_chunk("IEND", {});
}

Bytes simple_png(int width, int height, const std::vector<std::uint32_t>& pixels, bool alpha, bool interlaced)
{
    Bytes raw;
    // Adam7's passes of a picture this small are taken as one row each of what they hold.
    const auto add_row = [&](int y, int first, int step) {
        raw.push_back(0); // no filter
        for (int x = first; x < width; x += step) {
            const Bytes value = be32(pixels[std::size_t(y * width + x)]);
            // be32 puts the top byte first: red when there is alpha, otherwise the unused zero
            // byte, which is skipped.
            raw.insert(raw.end(), value.begin() + (alpha ? 0 : 1), value.end());
        }
    };
    if (interlaced) {
        // The seven passes: first row, row step, first column, column step.
        const int passes[7][4] = {{0, 8, 0, 8}, {0, 8, 4, 8}, {4, 8, 0, 4}, {0, 4, 2, 4},
                                  {2, 4, 0, 2}, {0, 2, 1, 2}, {1, 2, 0, 1}};
        for (const auto& pass : passes) {
            // A pass without columns must add nothing, not even filter bytes. At width 4 the
            // second pass, starting at column 4, is left out; a pass without rows drops out of the
            // loop below by itself.
            if (pass[2] >= width) {
                continue;
            }
            for (int y = pass[0]; y < height; y += pass[1]) {
                add_row(y, pass[2], pass[3]);
            }
        }
    } else {
        for (int y = 0; y < height; ++y) {
            add_row(y, 0, 1);
        }
    }
    return png_file(width, height, alpha ? 6 : 2, 8, raw, {}, interlaced);
}

Bytes bmp_file(int width, int height, const Layout& layout, const Bytes& pixels)
{
    const std::uint32_t info = layout.info;
    // Masks count towards the pixel offset only when they follow the header: 16 bytes of them
    // after a 40-byte header, with no palette, put the pixels at 14 + 40 + 16 = 70.
    const std::size_t outside = info == 40 ? layout.masks.size() : 0;
    const auto offset = std::uint32_t(14 + info + outside + layout.palette.size());
    Bytes header = le32(width) + le32(height) + le16(1) + le16(layout.bits) + le32(layout.compression) +
                   le32(std::int64_t(pixels.size())) + le32(2835) + le32(2835) + le32(layout.colours) + le32(0);
    header = le32(info) + header;
    if (info > 40) {
        header = header + layout.masks;
    }
    // Fills a longer header with zeros: at 124 bytes, 40 of fields and 16 of masks leave 68. Masks
    // outside the header are added after this, or they would be cut off.
    header.resize(info);
    if (info == 40) {
        header = header + layout.masks;
    }
    return Bytes{'B', 'M'} + le32(offset + std::int64_t(pixels.size())) + le32(0) + le32(offset) + header +
           layout.palette + pixels;
}

Bytes masks(std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint32_t alpha)
{
    return le32(red) + le32(green) + le32(blue) + le32(alpha);
}

Bytes rows(const std::vector<Bytes>& stored)
{
    Bytes all;
    for (const Bytes& row : stored) {
        all.insert(all.end(), row.begin(), row.end());
        // The outer % 4 turns a padding of 4 into 0: a row of 5 bytes gets 3 more, a row of 8
        // none.
        all.resize(all.size() + (4 - row.size() % 4) % 4);
    }
    return all;
}

Bytes lzw(const std::vector<int>& indices)
{
    Bytes data;
    std::uint32_t bits = 0;
    int count = 0;
    const auto put = [&](int code) {
        // Codes are packed from the low bit up. Index 1 alone gives codes 4, 1 and 5, which make
        // 0x14C, stored as 4C 01.
        bits |= std::uint32_t(code) << count;
        count += 3;
        while (count >= 8) {
            data.push_back(static_cast<unsigned char>(bits));
            bits >>= 8;
            count -= 8;
        }
    };
    for (const int index : indices) {
        put(4);
        put(index);
    }
    put(5);
    if (count > 0) {
        data.push_back(static_cast<unsigned char>(bits));
    }
    Bytes blocks = {2}; // the minimum code size
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t size = std::min<std::size_t>(255, data.size() - at);
        blocks.push_back(static_cast<unsigned char>(size));
        blocks.insert(blocks.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + size));
    }
    return blocks + Bytes{0};
}

Bytes gif_file(int screen_width, int screen_height, const GifImage& image, const Bytes& colours, int transparent)
{
    // The flags byte 0x80 announces a global table, and its low bits of 0 mean two colours, so
    // colours must be exactly six bytes or the blocks after it are misread.
    Bytes file =
        Bytes{'G', 'I', 'F', '8', '9', 'a'} + le16(screen_width) + le16(screen_height) + Bytes{0x80, 0, 0} + colours;
    if (transparent >= 0) {
        file = file + Bytes{0x21, 0xF9, 4, 1, 0, 0, static_cast<unsigned char>(transparent), 0};
    }
    return file + Bytes{0x2C} + le16(image.left) + le16(image.top) + le16(image.width) + le16(image.height) +
           Bytes{static_cast<unsigned char>(image.interlaced ? 0x40 : 0)} + lzw(image.indices) + Bytes{0x3B};
}

std::vector<Pixel> fitted(const std::vector<Pixel>& stored, int width, int height, int orientation)
{
    // PictureFit writes into background, so its contents are saved first, and the result is copied
    // out before they are put back.
    const std::vector<Pixel> kept(background, background + GRID_CELLS);
    PictureFit fit(width, height, orientation);
    for (int row = 0; row < height; ++row) {
        fit.add_row(stored.data() + std::size_t(row) * std::size_t(width));
    }
    std::vector<Pixel> window(background, background + GRID_CELLS);
    std::copy(kept.begin(), kept.end(), background);
    return window;
}
