// BMP, read here on every platform alike: the headers Windows and OS/2 write, 1 to 32 bits a
// pixel, palettes, channel masks (each channel widened to 8 bits by repeating its high bits, or
// rounded to nearest where it has more), and RLE. Rows are given in the file's order, so a
// picture stored bottom row first (the usual way) is given as stored, turned by the fit.

#include "bytes.h"
#include "decoders.h"

#include <array>
#include <bit>
#include <vector>

namespace {

constexpr std::size_t FILE_HEADER = 14;
constexpr std::size_t LARGEST_INFO_HEADER = 124;

enum Compression { RGB = 0, RLE8 = 1, RLE4 = 2, BITFIELDS = 3, ALPHABITFIELDS = 6 };

// One channel's mask: where it is in the pixel and how many bits it has.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0, bits = 0;

    explicit Channel(std::uint32_t m = 0) : mask(m)
    {
        if (mask != 0) {
            shift = std::countr_zero(mask);
            bits = std::popcount(mask);
        }
    }

    // The channel of a pixel as 8 bits; a channel with no mask reads as missing.
    unsigned of(std::uint32_t pixel, unsigned missing) const
    {
        if (bits == 0) {
            return missing;
        }
        const std::uint32_t value = (pixel & mask) >> shift;
        if (bits >= 8) {
            const std::uint64_t largest = (std::uint64_t(1) << bits) - 1;
            return unsigned((std::uint64_t(value) * 255 + largest / 2) / largest);
        }
        return repeat_bits(value, bits, 8);
    }
};

class BmpDecoder final : public PictureDecoder {
  public:
    explicit BmpDecoder(std::unique_ptr<PictureInput> input) : input_(std::move(input)) {}

    bool read_header(StoredPicture& picture, std::string& why) override
    {
        picture.format = "BMP";
        unsigned char header[FILE_HEADER + LARGEST_INFO_HEADER + 16] = {};
        const std::size_t got = input_->read(header, sizeof header);
        if (!input_->error.empty()) {
            why = "cannot read the file: " + input_->error;
            return false;
        }
        const Bytes file{header, got};
        if (!file.has(0, 18)) {
            why = "the BMP header is cut short";
            return false;
        }
        pixels_at_ = std::uint32_t(file.le32(10));
        const auto info_size = std::uint32_t(file.le32(14));
        std::int64_t width = 0, height = 0;
        int planes = 1;
        std::size_t palette_entry = 4;
        if (info_size == 12 && file.has(0, 26)) {
            width = file.le16(18);
            height = file.le16(20);
            planes = file.le16(22);
            bits_ = file.le16(24);
            palette_entry = 3;
        } else if ((info_size == 40 || info_size == 52 || info_size == 56 || info_size == 64 || info_size == 108 ||
                    info_size == 124) &&
                   file.has(0, FILE_HEADER + 40)) {
            // OS/2 2.x's 64-byte header begins as Windows' 40-byte one; what follows it is
            // about printing.
            os2_ = info_size == 64;
            width = file.le32(18);
            height = file.le32(22);
            planes = file.le16(26);
            bits_ = file.le16(28);
            compression_ = file.le32(30);
            colours_used_ = std::uint32_t(file.le32(46));
        } else {
            why = "the BMP header is broken or cut short";
            return false;
        }
        if (!read_layout(file, info_size, planes, why)) {
            return false;
        }
        palette_at_ = FILE_HEADER + info_size + masks_after_header_;
        palette_entry_ = palette_entry;
        picture.width = width < 0 ? -width : width;
        picture.height = height < 0 ? -height : height;
        picture.orientation = height < 0 ? 1 : 4; // bottom row first, unless the height says not
        width_ = picture.width;
        height_of_picture_ = picture.height;
        if (compression_ == RLE8 || compression_ == RLE4) {
            picture.holding = StoredPicture::Holding::decoded_first; // its rows may come in any order
            picture.row_by_row_if = "saved without RLE";
        }
        return true;
    }

    bool start(const PicturePlan&, int& width, int& height, std::string& why) override
    {
        if (!read_palette(why)) {
            return false;
        }
        width = int(width_);
        row_.resize(std::size_t(width_));
        if (!input_->seek_to(pixels_at_)) {
            why = "cannot read the file: " + input_->error;
            return false;
        }
        height = int(height_of_picture_);
        if (compression_ == RLE8 || compression_ == RLE4) {
            return decode_rle(why);
        }
        row_bytes_ = std::size_t((std::uint64_t(width_) * std::uint64_t(bits_) + 31) / 32 * 4);
        stored_.resize(row_bytes_);
        return true;
    }

    const Pixel* read_row(std::string& why) override
    {
        if (!indices_.empty()) {
            const std::uint16_t* in = indices_.data() + std::size_t(next_row_++) * row_.size();
            for (Pixel& pixel : row_) {
                pixel = palette_[*in++];
            }
            return row_.data();
        }
        if (input_->read(stored_.data(), row_bytes_) < row_bytes_) {
            why = std::string("cannot decode the BMP picture: ") +
                  (input_->error.empty() ? "the file is cut short" : "cannot read the file: " + input_->error);
            return nullptr;
        }
        const unsigned char* in = stored_.data();
        if (bits_ <= 8) {
            const int per_byte = 8 / bits_;
            const unsigned lowest = (1u << bits_) - 1;
            for (std::size_t x = 0; x < row_.size(); ++x) {
                const int place = per_byte - 1 - int(x % std::size_t(per_byte));
                row_[x] = palette_[in[x / std::size_t(per_byte)] >> (place * bits_) & lowest];
            }
            return row_.data();
        }
        const std::size_t bytes = std::size_t(bits_ / 8);
        for (Pixel& pixel : row_) {
            std::uint32_t value = 0;
            for (std::size_t b = 0; b < bytes; ++b) {
                value |= std::uint32_t(in[b]) << (8 * b);
            }
            in += bytes;
            const unsigned alpha = alpha_.of(value, 255);
            pixel = Pixel(over_black(red_.of(value, 0), alpha)) << 16 |
                    Pixel(over_black(green_.of(value, 0), alpha)) << 8 | Pixel(over_black(blue_.of(value, 0), alpha));
        }
        return row_.data();
    }

  private:
    // The bits a pixel, the compression, and the channel masks that go with them.
    bool read_layout(const Bytes& file, std::uint32_t info_size, int planes, std::string& why)
    {
        const bool known_bits = bits_ == 1 || bits_ == 4 || bits_ == 8 || bits_ == 16 || bits_ == 24 || bits_ == 32;
        if (planes != 1 || !known_bits) {
            why = "the BMP picture has " + std::to_string(bits_) + " bits a pixel in " + std::to_string(planes) +
                  " planes, which no BMP has";
            return false;
        }
        const bool rle = (compression_ == RLE8 && bits_ == 8) || (compression_ == RLE4 && bits_ == 4);
        // OS/2's compressions 3 and 4 are Huffman and RLE24, not Windows' channel masks.
        const bool masked =
            !os2_ && (compression_ == BITFIELDS || compression_ == ALPHABITFIELDS) && (bits_ == 16 || bits_ == 32);
        if (compression_ != RGB && !rle && !masked) {
            why = "the BMP picture is stored in a way this program does not read (compression " +
                  std::to_string(compression_) + " at " + std::to_string(bits_) + " bits)";
            return false;
        }
        if (bits_ == 16) {
            red_ = Channel(0x7C00), green_ = Channel(0x03E0), blue_ = Channel(0x001F);
        } else if (bits_ >= 24) {
            red_ = Channel(0xFF0000), green_ = Channel(0x00FF00), blue_ = Channel(0x0000FF);
        }
        if (!masked) {
            return true;
        }
        // The masks follow a 40-byte header; later headers hold them, the alpha's too.
        const std::size_t at = FILE_HEADER + 40;
        const std::size_t count = info_size > 40 ? (info_size >= 56 ? 4 : 3) : (compression_ == ALPHABITFIELDS ? 4 : 3);
        if (info_size == 40) {
            masks_after_header_ = count * 4;
        }
        if (!file.has(at, count * 4)) {
            why = "the BMP header is cut short";
            return false;
        }
        const auto mask = [&](std::size_t i) { return std::uint32_t(file.le32(at + 4 * i)); };
        const std::uint32_t pixel_bits = bits_ == 32 ? 0xFFFFFFFFu : 0xFFFFu;
        const std::uint32_t alpha = count == 4 ? mask(3) : 0;
        for (const std::uint32_t m : {mask(0), mask(1), mask(2), alpha}) {
            if ((m != 0 && !one_run_mask(m)) || (m & ~pixel_bits) != 0) {
                why = "the BMP picture's channel masks are broken";
                return false;
            }
        }
        red_ = Channel(mask(0)), green_ = Channel(mask(1)), blue_ = Channel(mask(2)), alpha_ = Channel(alpha);
        return true;
    }

    // A palette's colours, any past those the file holds black.
    bool read_palette(std::string& why)
    {
        palette_.fill(0);
        if (bits_ > 8) {
            return true;
        }
        const std::size_t most = std::size_t(1) << bits_;
        const std::size_t count = colours_used_ == 0 || colours_used_ > most ? most : colours_used_;
        std::vector<unsigned char> entries(count * palette_entry_);
        if (!input_->seek_to(std::int64_t(palette_at_))) {
            why = "cannot read the file: " + input_->error;
            return false;
        }
        const std::size_t got = input_->read(entries.data(), entries.size());
        for (std::size_t i = 0; i < got / palette_entry_; ++i) {
            const unsigned char* entry = entries.data() + i * palette_entry_;
            palette_[i] = Pixel(entry[2]) << 16 | Pixel(entry[1]) << 8 | entry[0];
        }
        return true;
    }

    // The next byte of the pixel data, read a buffer at a time; -1 at its end.
    int next_byte()
    {
        if (buffered_at_ == buffered_.size()) {
            buffered_.resize(64 * 1024);
            buffered_.resize(input_->read(buffered_.data(), buffered_.size()));
            buffered_at_ = 0;
            if (buffered_.empty()) {
                return -1;
            }
        }
        return buffered_[buffered_at_++];
    }

    // RLE rows may skip ahead and end early: the whole picture's indices are decoded first,
    // what is skipped left black, as what is never drawn.
    bool decode_rle(std::string& why)
    {
        const std::size_t width = row_.size(), height = std::size_t(height_of_picture_);
        indices_.assign(width * height, SKIPPED);
        std::size_t x = 0, y = 0;
        const auto put = [&](unsigned index) {
            if (x < width && y < height) {
                indices_[y * width + x] = std::uint16_t(index);
            }
            ++x;
        };
        const auto nibble = [&](int pair, unsigned i) {
            return i % 2 == 0 ? unsigned(pair) >> 4 : unsigned(pair) & 15;
        };
        while (y < height) {
            const int count = next_byte(), code = next_byte();
            if (code < 0) {
                break; // the file ends: the rest stays black
            }
            if (count > 0) {
                for (unsigned i = 0; i < unsigned(count); ++i) {
                    put(compression_ == RLE8 ? unsigned(code) : nibble(code, i));
                }
            } else if (code == 0) {
                x = 0, ++y;
            } else if (code == 1) {
                break;
            } else if (code == 2) {
                const int right = next_byte(), down = next_byte();
                if (down < 0) {
                    break;
                }
                x += std::size_t(right), y += std::size_t(down);
            } else {
                const unsigned bytes = compression_ == RLE8 ? unsigned(code) : unsigned(code + 1) / 2;
                int pair = 0;
                for (unsigned i = 0; i < unsigned(code); ++i) {
                    if (compression_ == RLE8) {
                        put(unsigned(std::max(next_byte(), 0)));
                    } else {
                        pair = i % 2 == 0 ? std::max(next_byte(), 0) : pair;
                        put(nibble(pair, i));
                    }
                }
                if (bytes % 2 == 1) {
                    next_byte(); // absolute runs are padded to whole words
                }
            }
        }
        if (!input_->error.empty()) {
            why = "cannot read the file: " + input_->error;
            return false;
        }
        return true;
    }

    // The index of a pixel an RLE picture skips: past every palette, so black.
    static constexpr std::uint16_t SKIPPED = 256;

    std::unique_ptr<PictureInput> input_;
    std::uint32_t pixels_at_ = 0;
    std::size_t palette_at_ = 0, palette_entry_ = 4, masks_after_header_ = 0;
    int bits_ = 0;
    std::int32_t compression_ = RGB;
    std::uint32_t colours_used_ = 0;
    std::int64_t width_ = 0, height_of_picture_ = 0;
    bool os2_ = false;
    Channel red_, green_, blue_, alpha_;
    std::array<Pixel, 257> palette_{}; // and black for SKIPPED
    std::size_t row_bytes_ = 0;
    std::vector<unsigned char> stored_;
    std::vector<std::uint16_t> indices_; // an RLE picture's, decoded whole
    std::vector<unsigned char> buffered_;
    std::size_t buffered_at_ = 0;
    int next_row_ = 0;
    std::vector<Pixel> row_;
};

} // namespace

std::unique_ptr<PictureDecoder> bmp_decoder(std::unique_ptr<PictureInput> input, const PlatformDecoder&)
{
    return std::make_unique<BmpDecoder>(std::move(input));
}
