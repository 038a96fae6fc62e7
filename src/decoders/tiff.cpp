// TIFF through libtiff, its first page as photo viewers show it: any layout libtiff turns into
// RGBA (RGB, grey, palette, YCbCr, 8 or 16 bits, strips or tiles), decoded a strip or a row of
// tiles at a time, turned by its orientation tag, its colours through its ICC profile and
// transparency over black. The usual layouts (RGB, grey or CMYK samples of 8 or 16 bits side by
// side, with or without alpha) are read as their samples are, so that a profile sees them at
// their own depth, CMYK through its own profile, and alpha is applied after the profile, as in
// every other format; the rest through libtiff's RGBA reading.

#include "colour.h"
#include "decoders.h"

#include <tiffio.h>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

// How many of a TIFF's sub-IFDs are read to tell a pyramid from a raw file.
constexpr std::uint16_t MOST_LEVELS_LOOKED_AT = 16;

struct TiffErrors {
    char message[256] = "";
};

// libtiff's first error is the reason; its warnings are not failures. Neither is printed.
int on_error(TIFF*, void* user_data, const char*, const char* format, va_list arguments)
{
    auto* errors = static_cast<TiffErrors*>(user_data);
    if (errors->message[0] == '\0') {
        std::vsnprintf(errors->message, sizeof errors->message, format, arguments);
    }
    return 1;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

PictureInput& input_of(thandle_t handle)
{
    return *static_cast<PictureInput*>(handle);
}

tmsize_t read_data(thandle_t handle, void* into, tmsize_t size)
{
    return tmsize_t(input_of(handle).read(static_cast<unsigned char*>(into), std::size_t(size)));
}

tmsize_t write_data(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t seek_data(thandle_t handle, toff_t offset, int whence)
{
    PictureInput& input = input_of(handle);
    const std::int64_t from = whence == SEEK_CUR ? input.position() : whence == SEEK_END ? input.size() : 0;
    const std::int64_t to = from + std::int64_t(offset);
    return to >= 0 && input.seek_to(to) ? toff_t(to) : toff_t(-1);
}

int close_data(thandle_t)
{
    return 0;
}

toff_t size_of_data(thandle_t handle)
{
    return toff_t(input_of(handle).size());
}

int no_map(thandle_t, void**, toff_t*)
{
    return 0;
}

void no_unmap(thandle_t, void*, toff_t)
{
}

class TiffDecoder final : public PictureDecoder {
  public:
    explicit TiffDecoder(std::unique_ptr<PictureInput> input) : input_(std::move(input)) {}
    ~TiffDecoder() override
    {
        if (begun_) {
            TIFFRGBAImageEnd(&image_);
        }
        if (tiff_ != nullptr) {
            TIFFClose(tiff_);
        }
    }
    TiffDecoder(const TiffDecoder&) = delete;
    TiffDecoder& operator=(const TiffDecoder&) = delete;

    bool read_header(StoredPicture& picture, std::string& why) override
    {
        picture.format = "TIFF";
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options == nullptr) {
            why = "cannot decode the TIFF picture: out of memory";
            return false;
        }
        TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &errors_);
        TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, nullptr);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(LARGEST_TIFF_ALLOCATION));
        tiff_ = TIFFClientOpenExt("TIFF", "rm", input_.get(), read_data, write_data, seek_data, close_data,
                                  size_of_data, no_map, no_unmap, options);
        TIFFOpenOptionsFree(options);
        if (tiff_ == nullptr) {
            return failed(why);
        }
        if (const char* raw = camera_raw()) {
            why = not_read_here(raw);
            return false;
        }
        if (left_first_page_ && TIFFSetDirectory(tiff_, 0) == 0) {
            return failed(why);
        }
        std::uint32_t width = 0, height = 0;
        std::uint16_t orientation = ORIENTATION_TOPLEFT;
        TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_ORIENTATION, &orientation);
        picture.width = width;
        picture.height = height;
        picture.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
        // A band is what libtiff decodes at once: a strip, or a row of tiles.
        std::uint32_t band = height;
        if (TIFFIsTiled(tiff_) != 0) {
            std::uint32_t tile_width = 0;
            TIFFGetField(tiff_, TIFFTAG_TILEWIDTH, &tile_width);
            TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &band);
            picture.tile_width = tile_width;
            picture.tile_height = band;
        } else {
            TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &band);
        }
        band_ = std::max<std::uint32_t>(1, std::min(band, height));
        if (width > 0 && std::int64_t(band_) * width > LARGEST_WHOLE_PICTURE) {
            picture.holding = StoredPicture::Holding::decoded_first;
            picture.row_by_row_if = "saved in strips or tiles of fewer rows";
        }
        read_layout();
        char message[1024] = "";
        if (!direct_ && TIFFRGBAImageOK(tiff_, message) == 0) {
            why = std::string("cannot decode the TIFF picture: ") + message;
            return false;
        }
        if (!direct_) {
            read_profile();
        }
        return true;
    }

    bool start(const PicturePlan&, int& width, int& height, std::string& why) override
    {
        if (direct_) {
            TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width_);
            TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height_);
            width = int(width_);
            height = int(height_);
            const std::size_t sample_bytes = std::size_t(bits_ / 8);
            row_bytes_ = std::size_t(width) * std::size_t(samples_per_pixel_) * sample_bytes;
            band_samples_.resize(row_bytes_ * band_);
            if (TIFFIsTiled(tiff_) != 0) {
                const tmsize_t tile_bytes = TIFFTileSize(tiff_);
                if (tile_bytes <= 0) {
                    return failed(why);
                }
                tile_.resize(std::size_t(tile_bytes));
            }
            // CMYK without a profile is made RGB here, 8 bits a sample, its alpha after it.
            const bool inks_alone = cmyk_ && profile_ == nullptr;
            if (inks_alone) {
                samples_.resize(std::size_t(width) * (alpha_ ? 4 : 3));
            }
            rows_.emplace(width, inks_alone ? 3 : colours_, alpha_, profile_.get(), inks_alone ? 8 : bits_);
            return true;
        }
        char message[1024] = "";
        // It stops at the first strip or tile libtiff cannot decode, as the samples' road does.
        if (TIFFRGBAImageBegin(&image_, tiff_, 1, message) == 0) {
            why = std::string("cannot decode the TIFF picture: ") + message;
            return false;
        }
        begun_ = true;
        // Rows as they are stored: the plan turns the picture by its orientation.
        image_.req_orientation = image_.orientation;
        width = int(image_.width);
        height = int(image_.height);
        band_pixels_.resize(std::size_t(width) * band_);
        samples_.resize(std::size_t(width) * 4);
        rows_.emplace(width, grey_ ? 1 : 3, false, profile_.get());
        return true;
    }

    const Pixel* read_row(std::string& why) override
    {
        if (direct_) {
            return read_samples_row(why);
        }
        const std::uint32_t width = image_.width;
        if (next_row_ == band_start_ + band_rows_) {
            band_start_ = next_row_;
            band_rows_ = std::min(band_, image_.height - band_start_);
            image_.row_offset = int(band_start_);
            if (TIFFRGBAImageGet(&image_, band_pixels_.data(), width, band_rows_) == 0) {
                failed(why);
                return nullptr;
            }
        }
        // Colours premultiplied by their alpha are the colours over black.
        const std::uint32_t* in = band_pixels_.data() + std::size_t(next_row_ - band_start_) * width;
        ++next_row_;
        const std::size_t step = grey_ ? 1 : 3;
        for (std::size_t x = 0; x < width; ++x) {
            samples_[x * step] = std::uint8_t(TIFFGetR(in[x]));
            if (!grey_) {
                samples_[x * 3 + 1] = std::uint8_t(TIFFGetG(in[x]));
                samples_[x * 3 + 2] = std::uint8_t(TIFFGetB(in[x]));
            }
        }
        return rows_->convert(samples_.data());
    }

  private:
    // Whether the picture's samples are read as they are: unsigned samples of 8 or 16 bits side
    // by side, RGB, grey (black at 0) or CMYK, and at most an alpha after them.
    void read_layout()
    {
        std::uint16_t bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, photometric = 0,
                      inks = INKSET_CMYK;
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_INKSET, &inks);
        if (TIFFGetField(tiff_, TIFFTAG_PHOTOMETRIC, &photometric) == 0 || (bits != 8 && bits != 16) ||
            planar != PLANARCONFIG_CONTIG || format != SAMPLEFORMAT_UINT) {
            return;
        }
        using Samples = ColourProfile::Samples;
        Samples kind = Samples::rgb;
        if (photometric == PHOTOMETRIC_RGB) {
            colours_ = 3;
        } else if (photometric == PHOTOMETRIC_MINISBLACK) {
            colours_ = 1;
            kind = Samples::grey;
        } else if (photometric == PHOTOMETRIC_SEPARATED && inks == INKSET_CMYK) {
            colours_ = 4;
            kind = Samples::cmyk;
            cmyk_ = true;
        } else {
            return;
        }
        // One sample more may be its alpha, premultiplied or not (any other kind of sample goes
        // through libtiff's RGBA reading).
        std::uint16_t extra_count = 0;
        std::uint16_t* extra = nullptr;
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
        if (samples < colours_ || samples > colours_ + 1) {
            return;
        }
        if (samples == colours_ + 1) {
            if (extra_count != 1 || extra == nullptr ||
                (extra[0] != EXTRASAMPLE_ASSOCALPHA && extra[0] != EXTRASAMPLE_UNASSALPHA)) {
                return;
            }
            alpha_ = true;
            premultiplied_ = extra[0] == EXTRASAMPLE_ASSOCALPHA;
        }
        samples_per_pixel_ = samples;
        bits_ = bits;
        std::uint32_t size = 0;
        void* icc = nullptr;
        if (TIFFGetField(tiff_, TIFFTAG_ICCPROFILE, &size, &icc) != 0) {
            profile_ = ColourProfile::from_icc(static_cast<const unsigned char*>(icc), size, kind, bits);
        }
        // A grey picture through an RGB profile, which Little CMS will not take grey samples
        // for, goes through libtiff's RGBA reading; an alpha that is premultiplied is divided
        // out there too.
        if (profile_ == nullptr && colours_ == 1 && TIFFGetField(tiff_, TIFFTAG_ICCPROFILE, &size, &icc) != 0) {
            return;
        }
        direct_ = !premultiplied_;
        if (!direct_) {
            profile_.reset();
        }
    }

    // The next row of a picture read as its samples are: its band decoded when it is reached
    // (a strip, or a row of tiles put side by side).
    const Pixel* read_samples_row(std::string& why)
    {
        if (next_row_ == band_start_ + band_rows_) {
            band_start_ = next_row_;
            band_rows_ = std::min(band_, height_ - band_start_);
            if (!read_band()) {
                failed(why);
                return nullptr;
            }
        }
        const unsigned char* row = band_samples_.data() + std::size_t(next_row_ - band_start_) * row_bytes_;
        ++next_row_;
        if (cmyk_ && profile_ == nullptr) {
            return rows_->convert(plain_cmyk(row));
        }
        return rows_->convert(row);
    }

    bool read_band()
    {
        if (TIFFIsTiled(tiff_) == 0) {
            const tmsize_t wanted = tmsize_t(row_bytes_ * band_rows_);
            return TIFFReadEncodedStrip(tiff_, TIFFComputeStrip(tiff_, band_start_, 0), band_samples_.data(), wanted) ==
                   wanted;
        }
        std::uint32_t tile_width = 0;
        TIFFGetField(tiff_, TIFFTAG_TILEWIDTH, &tile_width);
        const std::size_t pixel_bytes = row_bytes_ / width_;
        for (std::uint32_t x = 0; x < width_; x += tile_width) {
            if (TIFFReadTile(tiff_, tile_.data(), x, band_start_, 0, 0) < 0) {
                return false;
            }
            const std::size_t across = std::min(tile_width, width_ - x) * pixel_bytes;
            for (std::uint32_t r = 0; r < band_rows_; ++r) {
                std::copy_n(tile_.data() + std::size_t(r) * tile_width * pixel_bytes, across,
                            band_samples_.data() + r * row_bytes_ + x * pixel_bytes);
            }
        }
        return true;
    }

    // A CMYK row without a profile, as libtiff's RGBA reading makes RGB of it: each colour its
    // ink's complement times black's; its alpha, if any, after them.
    const unsigned char* plain_cmyk(const unsigned char* row)
    {
        const std::size_t step = std::size_t(samples_per_pixel_), out = alpha_ ? 4 : 3;
        const auto sample = [&](std::size_t at) {
            return bits_ == 16 ? (reinterpret_cast<const std::uint16_t*>(row)[at] * 255u + 32767) / 65535 : row[at];
        };
        for (std::size_t x = 0; x < width_; ++x) {
            const unsigned black = sample(x * step + 3);
            for (std::size_t c = 0; c < 3; ++c) {
                samples_[x * out + c] = std::uint8_t((255 - black) * (255 - sample(x * step + c)) / 255);
            }
            if (alpha_) {
                samples_[x * out + 3] = std::uint8_t(sample(x * step + 4));
            }
        }
        return samples_.data();
    }

    // A camera's raw file in TIFF's layout: its first page is a preview, or its picture is raw
    // data in a sub-IFD. A pyramid (as slide scanners and libvips write) has the whole picture
    // first and only smaller copies of it in its sub-IFDs, each marked so.
    const char* camera_raw()
    {
        void* value = nullptr;
        std::uint32_t kind = 0;
        if (TIFFGetField(tiff_, TIFFTAG_DNGVERSION, &value) != 0) {
            return "a DNG raw file";
        }
        if (TIFFGetField(tiff_, TIFFTAG_SUBFILETYPE, &kind) != 0 && (kind & FILETYPE_REDUCEDIMAGE) != 0) {
            return "a camera's raw file";
        }
        std::uint16_t count = 0;
        toff_t* offsets = nullptr;
        if (TIFFGetField(tiff_, TIFFTAG_SUBIFD, &count, &offsets) == 0) {
            return nullptr;
        }
        const std::vector<toff_t> levels(offsets, offsets + std::min<std::uint16_t>(count, MOST_LEVELS_LOOKED_AT));
        bool pyramid = !levels.empty();
        for (const toff_t level : levels) {
            kind = 0;
            if (TIFFSetSubDirectory(tiff_, level) == 0 || TIFFGetField(tiff_, TIFFTAG_SUBFILETYPE, &kind) == 0 ||
                (kind & FILETYPE_REDUCEDIMAGE) == 0) {
                pyramid = false;
                break;
            }
        }
        if (!pyramid) {
            return "a camera's raw file";
        }
        left_first_page_ = true;
        return nullptr;
    }

    void read_profile()
    {
        std::uint32_t size = 0;
        void* icc = nullptr;
        if (TIFFGetField(tiff_, TIFFTAG_ICCPROFILE, &size, &icc) == 0) {
            return;
        }
        std::uint16_t photometric = PHOTOMETRIC_RGB;
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_PHOTOMETRIC, &photometric);
        const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
        profile_ = ColourProfile::from_icc(static_cast<const unsigned char*>(icc), size,
                                           grey ? ColourProfile::Samples::grey : ColourProfile::Samples::rgb);
        grey_ = profile_ != nullptr && profile_->samples() == ColourProfile::Samples::grey;
    }

    bool failed(std::string& why)
    {
        why = std::string("cannot decode the TIFF picture: ") +
              (errors_.message[0] != '\0' ? library_message(errors_.message) : "its data is damaged");
        return false;
    }

    std::unique_ptr<PictureInput> input_;
    TiffErrors errors_;
    bool left_first_page_ = false; // for a pyramid's smaller copies
    TIFF* tiff_ = nullptr;
    TIFFRGBAImage image_{};
    bool begun_ = false;
    std::uint32_t band_ = 1, band_start_ = 0, band_rows_ = 0, next_row_ = 0;
    std::vector<std::uint32_t> band_pixels_; // a band as libtiff gives it, a word a pixel
    std::vector<std::uint8_t> samples_;      // a row's colours, for the profile
    bool grey_ = false;                      // read through a grey profile, one sample a pixel
    // Read as its samples are: their layout, a band of them, and a tile.
    bool direct_ = false, cmyk_ = false, alpha_ = false, premultiplied_ = false;
    int colours_ = 3, bits_ = 8;
    std::uint16_t samples_per_pixel_ = 3;
    std::uint32_t width_ = 0, height_ = 0;
    std::size_t row_bytes_ = 0;
    std::vector<unsigned char> band_samples_, tile_;
    std::unique_ptr<ColourProfile> profile_;
    std::optional<SampleRows> rows_;
};

} // namespace

std::unique_ptr<PictureDecoder> tiff_decoder(std::unique_ptr<PictureInput> input, const PlatformDecoder&)
{
    return std::make_unique<TiffDecoder>(std::move(input));
}
