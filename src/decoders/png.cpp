// PNG through libpng, read from the file a piece at a time: the header by png_read_info, then
// rows as they are decoded, as 8-bit RGB, 16-bit channels rounded to the nearest 8-bit value,
// colours to sRGB and transparency over black. An interlaced picture is decoded whole first,
// which its passes need.

#include "colour.h"
#include "decoders.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <png.h>
#include <vector>
#include <zlib.h>

namespace {

struct PngErrors {
    char message[256] = "";
};

// libpng reports a fatal error by calling this, which must not return: it jumps back into the
// method that called libpng, with the message kept. Warnings are not failures.
[[noreturn]] void on_png_error(png_structp png, png_const_charp message)
{
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    std::snprintf(errors->message, sizeof errors->message, "%s", message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp)
{
}

void read_data(png_structp png, png_bytep into, std::size_t length)
{
    auto* input = static_cast<PictureInput*>(png_get_io_ptr(png));
    if (input->read(into, length) < length) {
        char text[200] = "the file is cut short";
        if (!input->error.empty()) {
            std::snprintf(text, sizeof text, "cannot read the file: %s", input->error.c_str());
        }
        png_error(png, text);
    }
}

class PngDecoder final : public PictureDecoder {
  public:
    explicit PngDecoder(std::unique_ptr<PictureInput> input) : input_(std::move(input)) {}
    ~PngDecoder() override { png_destroy_read_struct(&png_, &info_, nullptr); }
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    bool read_header(StoredPicture& picture, std::string& why) override
    {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors_, on_png_error, on_png_warning);
        info_ = png_ == nullptr ? nullptr : png_create_info_struct(png_);
        if (info_ == nullptr) {
            why = "cannot decode the PNG picture: out of memory";
            return false;
        }
        if (setjmp(png_jmpbuf(png_)) != 0) {
            return failed(why);
        }
        // Any size libpng can read: the plan says what is too large, in its own words.
        png_set_user_limits(png_, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        png_set_read_fn(png_, input_.get(), read_data);
        // The iCCP chunk is read here, not by libpng, which drops it where an sRGB chunk came
        // first ("too many profiles"): browsers apply the profile whatever the order.
        static constexpr png_byte ICCP[] = "iCCP";
        png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_ALWAYS, ICCP, 1);
        png_read_info(png_, info_);
        picture.format = "PNG";
        picture.width = png_get_image_width(png_, info_);
        picture.height = png_get_image_height(png_, info_);
        // Turned as its eXIf chunk says, as a JPEG by its Exif block: a phone's screenshot or an
        // editor's export keeps the camera's orientation there.
        png_uint_32 exif_size = 0;
        png_bytep exif = nullptr;
        if (png_get_eXIf_1(png_, info_, &exif_size, &exif) != 0 && exif != nullptr) {
            picture.orientation = exif_block_orientation(exif, exif_size);
        }
        interlaced_ = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
        read_profile();
        picture.holding = interlaced_ ? StoredPicture::Holding::decoded_first : StoredPicture::Holding::rows;
        picture.row_by_row_if = "saved without interlacing";
        return true;
    }

    bool start(const PicturePlan&, int& width, int& height, std::string& why) override
    {
        std::vector<png_bytep> rows; // before the jump's mark, so a jump back leaves it whole
        if (setjmp(png_jmpbuf(png_)) != 0) {
            return failed(why);
        }
        // Palettes, low bit depths and tRNS become 8-bit RGB or RGBA; a palette index past the
        // palette is black.
        png_set_expand(png_);
        // 16-bit samples go through a profile at 16 bits, rounded once at the end; without one
        // libpng rounds them to the nearest 8-bit value.
        const int bits = profile_ != nullptr ? profile_->bits() : 8;
        if (bits == 16) {
            if constexpr (std::endian::native == std::endian::little) {
                png_set_swap(png_);
            }
        } else {
            png_set_scale_16(png_);
        }
        const bool grey_profile = profile_ != nullptr && profile_->samples() == ColourProfile::Samples::grey;
        if (!grey_profile) {
            png_set_gray_to_rgb(png_);
        }
        if (interlaced_) {
            png_set_interlace_handling(png_);
        }
        png_read_update_info(png_, info_);
        width = int(png_get_image_width(png_, info_));
        height = int(png_get_image_height(png_, info_));
        const int channels = png_get_channels(png_, info_);
        const std::size_t row_bytes = png_get_rowbytes(png_, info_);
        samples_.resize(row_bytes * (interlaced_ ? std::size_t(height) : 1));
        const int colour_samples = grey_profile ? 1 : 3;
        sample_rows_.emplace(width, colour_samples, channels == colour_samples + 1, profile_.get(), bits);
        if (interlaced_) {
            rows.resize(std::size_t(height));
            for (std::size_t r = 0; r < rows.size(); ++r) {
                rows[r] = samples_.data() + r * row_bytes;
            }
            png_read_image(png_, rows.data());
        }
        row_bytes_ = row_bytes;
        return true;
    }

    const Pixel* read_row(std::string& why) override
    {
        if (setjmp(png_jmpbuf(png_)) != 0) {
            failed(why);
            return nullptr;
        }
        const png_byte* in = samples_.data();
        if (interlaced_) {
            in += next_row_++ * row_bytes_;
        } else {
            png_read_row(png_, samples_.data(), nullptr);
        }
        return sample_rows_->convert(in);
    }

  private:
    // The picture's colours as browsers read them: its embedded profile, else sRGB where the
    // sRGB chunk says so, else the curve of its gAMA over the primaries of its cHRM (sRGB's
    // without one). A cHRM without gAMA is ignored, and so is a gAMA alone within libpng's 5 %
    // of 1/2.2, which is taken for sRGB.
    void read_profile()
    {
        const bool grey = (png_get_color_type(png_, info_) & PNG_COLOR_MASK_COLOR) == 0;
        const int bits = png_get_bit_depth(png_, info_) == 16 ? 16 : 8;
        if (const std::vector<unsigned char> icc = embedded_profile(); !icc.empty()) {
            profile_ = ColourProfile::from_icc(icc.data(), icc.size(),
                                               grey ? ColourProfile::Samples::grey : ColourProfile::Samples::rgb, bits);
            return;
        }
        if (png_get_valid(png_, info_, PNG_INFO_sRGB) != 0) {
            return;
        }
        // The chunks themselves: libpng also gives the gamma and primaries an sRGB chunk or a
        // profile it set aside implied.
        png_fixed_point gamma = 0;
        if (png_get_valid(png_, info_, PNG_INFO_gAMA) == 0 || png_get_gAMA_fixed(png_, info_, &gamma) == 0 ||
            gamma <= 0) {
            return;
        }
        ColourProfile::Chromaticities c{};
        if (png_get_valid(png_, info_, PNG_INFO_cHRM) != 0 &&
            png_get_cHRM(png_, info_, &c.white_x, &c.white_y, &c.red_x, &c.red_y, &c.green_x, &c.green_y, &c.blue_x,
                         &c.blue_y) != 0) {
            profile_ = ColourProfile::from_gamma(gamma / 100000.0, &c, bits);
        } else if (const std::int64_t times_2_2 = (std::int64_t(gamma) * 11 + 2) / 5;
                   times_2_2 < 95000 || times_2_2 > 105000) {
            profile_ = ColourProfile::from_gamma(gamma / 100000.0, nullptr, bits);
        }
    }

    // The first iCCP chunk's profile: its name, a zero, its compression method (0, zlib's) and
    // the profile compressed. None where it cannot be read, or would be larger than libpng
    // itself lets a chunk's data be.
    std::vector<unsigned char> embedded_profile() const
    {
        png_unknown_chunkp chunks = nullptr;
        const int count = png_get_unknown_chunks(png_, info_, &chunks);
        for (int i = 0; i < count; ++i) {
            const png_unknown_chunk& chunk = chunks[i];
            if (std::memcmp(chunk.name, "iCCP", 4) != 0) {
                continue;
            }
            const auto* name_end =
                static_cast<const png_byte*>(std::memchr(chunk.data, 0, std::min<std::size_t>(chunk.size, 80)));
            if (name_end == nullptr || name_end + 2 > chunk.data + chunk.size || name_end[1] != 0) {
                return {};
            }
            return inflated(name_end + 2, std::size_t(chunk.data + chunk.size - (name_end + 2)));
        }
        return {};
    }

    // zlib's data inflated, in room that grows as it is needed, up to 8 MB (libpng's own limit
    // on a chunk); none where it is broken or larger.
    static std::vector<unsigned char> inflated(const unsigned char* data, std::size_t size)
    {
        constexpr std::size_t MOST = 8'000'000;
        z_stream stream{};
        if (inflateInit(&stream) != Z_OK) {
            return {};
        }
        std::vector<unsigned char> out(64 * 1024);
        stream.next_in = const_cast<unsigned char*>(data);
        stream.avail_in = uInt(std::min<std::size_t>(size, MOST));
        int status = Z_OK;
        while (status == Z_OK) {
            if (stream.total_out == out.size()) {
                if (out.size() >= MOST) {
                    break;
                }
                out.resize(std::min(out.size() * 2, MOST));
            }
            stream.next_out = out.data() + stream.total_out;
            stream.avail_out = uInt(out.size() - stream.total_out);
            status = inflate(&stream, Z_NO_FLUSH);
        }
        out.resize(status == Z_STREAM_END ? stream.total_out : 0);
        inflateEnd(&stream);
        return out;
    }

    bool failed(std::string& why)
    {
        why = std::string("cannot decode the PNG picture: ") + errors_.message;
        return false;
    }

    std::unique_ptr<PictureInput> input_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    PngErrors errors_;
    bool interlaced_ = false;
    std::size_t row_bytes_ = 0;
    std::size_t next_row_ = 0;
    std::vector<png_byte> samples_; // one row, or the whole picture when interlaced
    std::unique_ptr<ColourProfile> profile_;
    std::optional<SampleRows> sample_rows_;
};

} // namespace

std::unique_ptr<PictureDecoder> png_decoder(std::unique_ptr<PictureInput> input, const PlatformDecoder&)
{
    return std::make_unique<PngDecoder>(std::move(input));
}
