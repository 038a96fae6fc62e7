// JPEG through libjpeg-turbo, read from the file a piece at a time: the header (and the Exif
// block the decoder keeps) by jpeg_read_header, then rows, shrunk straight from the DCT by the
// plan's reduction, so a 48-megapixel photo never needs more than a few rows of itself. A
// picture shown as it is stored goes to the platform's own decoder where it has one.

#include "colour.h"
#include "decoders.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jerror.h>
#include <jpeglib.h>
#include <optional>
#include <vector>

namespace {

constexpr std::size_t READ_BYTES = 64 * 1024;

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back
// into the method that called libjpeg, with the message kept. Each method sets the jump.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX + 64];
};

[[noreturn]] void jump_back(j_common_ptr decoder)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(decoder->err)->back, 1);
}

void on_jpeg_error(j_common_ptr decoder)
{
    auto* errors = reinterpret_cast<JpegErrors*>(decoder->err);
    if (errors->manager.msg_code == JERR_NO_BACKING_STORE) {
        std::snprintf(errors->message, sizeof errors->message, "it needs more than the %ld MB a picture may take",
                      long(LARGEST_ROW_DECODER_MEMORY >> 20));
    } else {
        errors->manager.format_message(decoder, errors->message);
    }
    jump_back(decoder);
}

// Warnings, such as a file cut short, are not failures: libjpeg fills in what is missing, as
// other decoders do.
void on_jpeg_warning(j_common_ptr, int)
{
}

void count_scans(j_common_ptr common)
{
    const auto* decoder = reinterpret_cast<j_decompress_ptr>(common);
    if (decoder->input_scan_number > MOST_JPEG_SCANS) {
        auto* errors = reinterpret_cast<JpegErrors*>(common->err);
        std::snprintf(errors->message, sizeof errors->message, "it has more than %d scans", MOST_JPEG_SCANS);
        jump_back(common);
    }
}

// libjpeg's source: the file through the platform's input, a buffer at a time. At the file's
// end an end-of-image marker is given, as libjpeg's own sources do, so a file cut short
// decodes as far as it goes.
struct JpegSource {
    jpeg_source_mgr manager;
    PictureInput* input;
    JOCTET buffer[READ_BYTES];
};

const JOCTET END_OF_IMAGE[] = {0xFF, JPEG_EOI};

boolean fill_buffer(j_decompress_ptr decoder)
{
    auto* source = reinterpret_cast<JpegSource*>(decoder->src);
    const std::size_t got = source->input->read(source->buffer, READ_BYTES);
    if (got == 0 && !source->input->error.empty()) {
        auto* errors = reinterpret_cast<JpegErrors*>(decoder->err);
        std::snprintf(errors->message, sizeof errors->message, "cannot read the file: %s",
                      source->input->error.c_str());
        jump_back(reinterpret_cast<j_common_ptr>(decoder));
    }
    if (got == 0) {
        WARNMS(decoder, JWRN_JPEG_EOF);
        source->manager.next_input_byte = END_OF_IMAGE;
        source->manager.bytes_in_buffer = sizeof END_OF_IMAGE;
        return TRUE;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = got;
    return TRUE;
}

// A segment the decoder does not keep is skipped by seeking past it, never read.
void skip_data(j_decompress_ptr decoder, long count)
{
    auto* source = reinterpret_cast<JpegSource*>(decoder->src);
    if (count <= 0) {
        return;
    }
    const auto skip = std::size_t(count);
    if (skip <= source->manager.bytes_in_buffer) {
        source->manager.next_input_byte += skip;
        source->manager.bytes_in_buffer -= skip;
        return;
    }
    const std::int64_t beyond = std::int64_t(skip - source->manager.bytes_in_buffer);
    source->manager.bytes_in_buffer = 0;
    if (!source->input->seek_to(source->input->position() + beyond)) {
        auto* errors = reinterpret_cast<JpegErrors*>(decoder->err);
        std::snprintf(errors->message, sizeof errors->message, "cannot read the file: %s",
                      source->input->error.c_str());
        jump_back(reinterpret_cast<j_common_ptr>(decoder));
    }
}

void no_action(j_decompress_ptr)
{
}

// CMYK as browsers show it: Adobe's files (with their APP14 marker) store the inks inverted.
Pixel from_cmyk(const JSAMPLE* in, bool inverted)
{
    const auto channel = [&](int ink) {
        const unsigned c = inverted ? in[ink] : 255u - in[ink];
        const unsigned k = inverted ? in[3] : 255u - in[3];
        return (c * k + 127) / 255;
    };
    return Pixel(channel(0)) << 16 | Pixel(channel(1)) << 8 | Pixel(channel(2));
}

class JpegDecoder final : public PictureDecoder {
  public:
    JpegDecoder(std::unique_ptr<PictureInput> input, const PlatformDecoder& platform)
        : input_(std::move(input)), platform_(platform)
    {
        decoder_.err = jpeg_std_error(&errors_.manager);
        errors_.manager.error_exit = on_jpeg_error;
        errors_.manager.emit_message = on_jpeg_warning;
        progress_.progress_monitor = count_scans;
    }

    // Safe before jpeg_create_decompress has run, or where it failed: libjpeg frees only what it has.
    ~JpegDecoder() override { jpeg_destroy_decompress(&decoder_); }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    bool read_header(StoredPicture& picture, std::string& why) override
    {
        if (setjmp(errors_.back) != 0) {
            return failed(why);
        }
        jpeg_create_decompress(&decoder_);
        decoder_.mem->max_memory_to_use = long(LARGEST_ROW_DECODER_MEMORY);
        decoder_.progress = &progress_;
        use_input();
        jpeg_save_markers(&decoder_, JPEG_APP0 + 1, 0xFFFF); // Exif
        jpeg_save_markers(&decoder_, JPEG_APP0 + 2, 0xFFFF); // the colour profile, in pieces
        jpeg_read_header(&decoder_, TRUE);
        picture.format = "JPEG";
        picture.width = decoder_.image_width;
        picture.height = decoder_.image_height;
        picture.shrinks = true;
        for (const jpeg_marker_struct* marker = decoder_.marker_list; marker != nullptr; marker = marker->next) {
            const int orientation = exif_orientation(marker->data, marker->data_length);
            if (orientation != 1) {
                picture.orientation = orientation;
                break;
            }
        }
        // A progressive picture keeps every coefficient, two bytes each, until its last scan.
        if (decoder_.progressive_mode) {
            for (int i = 0; i < decoder_.num_components; ++i) {
                const jpeg_component_info& component = decoder_.comp_info[i];
                picture.coefficient_bytes += std::int64_t(component.width_in_blocks) * component.height_in_blocks *
                                             DCTSIZE2 * std::int64_t(sizeof(JCOEF));
            }
        }
        cmyk_ = decoder_.jpeg_color_space == JCS_CMYK || decoder_.jpeg_color_space == JCS_YCCK;
        inverted_ = decoder_.saw_Adobe_marker;
        read_profile();
        return true;
    }

    bool start(const PicturePlan& plan, int& width, int& height, std::string& why) override
    {
        if (plan.already_fits && !cmyk_ && profile_ == nullptr && platform_.decodes_stored_jpeg &&
            platform_.decode != nullptr) {
            return start_whole(width, height, why);
        }
        if (setjmp(errors_.back) != 0) {
            return failed(why);
        }
        const bool grey = profile_ != nullptr && profile_->samples() == ColourProfile::Samples::grey;
        decoder_.out_color_space = cmyk_ ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
        decoder_.scale_num = 1;
        decoder_.scale_denom = unsigned(plan.reduction);
        jpeg_start_decompress(&decoder_);
        width = int(decoder_.output_width);
        height = int(decoder_.output_height);
        samples_ = (*decoder_.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&decoder_), JPOOL_IMAGE,
                                                 decoder_.output_width * JDIMENSION(decoder_.output_components), 1);
        row_.resize(decoder_.output_width);
        if (profile_ != nullptr) {
            rgb_.resize(std::size_t(decoder_.output_width) * 3);
        }
        return true;
    }

    const Pixel* read_row(std::string& why) override
    {
        if (rows_.has_value()) {
            return rows_->read_row(why);
        }
        if (setjmp(errors_.back) != 0) {
            failed(why);
            return nullptr;
        }
        if (jpeg_read_scanlines(&decoder_, samples_, 1) != 1) {
            why = "cannot decode the JPEG picture: it stops before its last row";
            return nullptr;
        }
        const JSAMPLE* in = samples_[0];
        if (profile_ != nullptr) {
            profile_->to_srgb(in, rgb_.data(), row_.size());
            in = rgb_.data();
            for (Pixel& pixel : row_) {
                pixel = Pixel(in[0]) << 16 | Pixel(in[1]) << 8 | in[2];
                in += 3;
            }
        } else if (cmyk_) {
            for (Pixel& pixel : row_) {
                pixel = from_cmyk(in, inverted_);
                in += 4;
            }
        } else {
            for (Pixel& pixel : row_) {
                pixel = Pixel(in[0]) << 16 | Pixel(in[1]) << 8 | in[2];
                in += 3;
            }
        }
        return row_.data();
    }

  private:
    // The embedded profile, for the samples libjpeg gives: RGB from YCbCr or RGB, grey, or
    // CMYK (inverted where Adobe's marker says so).
    void read_profile()
    {
        JOCTET* icc = nullptr;
        unsigned size = 0;
        if (!jpeg_read_icc_profile(&decoder_, &icc, &size)) {
            return;
        }
        using Samples = ColourProfile::Samples;
        const Samples samples = cmyk_ ? (inverted_ ? Samples::inverted_cmyk : Samples::cmyk)
                                : decoder_.jpeg_color_space == JCS_GRAYSCALE ? Samples::grey
                                                                             : Samples::rgb;
        profile_ = ColourProfile::from_icc(icc, size, samples);
        std::free(icc);
    }

    void use_input()
    {
        auto* source = static_cast<JpegSource*>((*decoder_.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&decoder_),
                                                                             JPOOL_PERMANENT, sizeof(JpegSource)));
        source->input = input_.get();
        source->manager.init_source = no_action;
        source->manager.fill_input_buffer = fill_buffer;
        source->manager.skip_input_data = skip_data;
        source->manager.resync_to_restart = jpeg_resync_to_restart;
        source->manager.term_source = no_action;
        source->manager.bytes_in_buffer = 0;
        source->manager.next_input_byte = nullptr;
        decoder_.src = &source->manager;
    }

    bool failed(std::string& why)
    {
        why = std::string("cannot decode the JPEG picture: ") + errors_.message;
        return false;
    }

    bool start_whole(int& width, int& height, std::string& why)
    {
        if (!scans_within_limit(why)) {
            return false;
        }
        if (!decode_on_platform(platform_, *input_, "JPEG", rows_, width, height, why)) {
            say_why_libjpeg_stopped(why);
            return false;
        }
        return true;
    }

    // SDL_image says "JPEG loading error" whatever libjpeg stopped on: the file is decoded
    // again here, as far as libjpeg's error, for libjpeg's own words in the line.
    void say_why_libjpeg_stopped(std::string& why)
    {
        if (setjmp(errors_.back) != 0) {
            failed(why);
            return;
        }
        jpeg_abort_decompress(&decoder_);
        if (!input_->seek_to(0)) {
            return;
        }
        decoder_.src->bytes_in_buffer = 0;
        jpeg_read_header(&decoder_, TRUE);
        decoder_.out_color_space = JCS_RGB;
        jpeg_start_decompress(&decoder_);
        JSAMPARRAY row = (*decoder_.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&decoder_), JPOOL_IMAGE,
                                                       decoder_.output_width * 3, 1);
        while (decoder_.output_scanline < decoder_.output_height) {
            jpeg_read_scanlines(&decoder_, row, 1);
        }
        jpeg_finish_decompress(&decoder_); // as SDL_image does: what follows the last scan is read
    }

    // SDL_image decodes a JPEG of the window's size whole, with no limit on its scans (each a
    // pass over every block): they are counted first, from the file's markers, as libjpeg
    // counts them on the program's own road.
    bool scans_within_limit(std::string& why)
    {
        if (!input_->seek_to(0)) {
            why = "cannot read the file: " + input_->error;
            return false;
        }
        std::vector<unsigned char> buffer(64 * 1024);
        std::size_t have = 0, at = 0;
        const auto next = [&]() -> int {
            if (at == have) {
                have = input_->read(buffer.data(), buffer.size());
                at = 0;
                if (have == 0) {
                    return -1;
                }
            }
            return buffer[at++];
        };
        int scans = 0;
        for (int byte = next(); byte >= 0; byte = next()) {
            if (byte != 0xFF) {
                continue; // within a scan's data
            }
            int marker = next();
            while (marker == 0xFF) {
                marker = next(); // fill bytes
            }
            const bool alone = marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7);
            if (marker < 0 || marker == 0xD9) {
                break;
            }
            if (alone) {
                continue; // a stuffed byte, a restart or the start: no length follows
            }
            const int high = next(), low = next();
            if (low < 0) {
                break;
            }
            if (marker == 0xDA && ++scans > MOST_JPEG_SCANS) {
                why = "cannot decode the JPEG picture: it has more than " + std::to_string(MOST_JPEG_SCANS) + " scans";
                return false;
            }
            for (int left = (high << 8 | low) - 2; left > 0 && next() >= 0; --left) {
            }
        }
        if (!input_->error.empty() || !input_->seek_to(0)) {
            why = "cannot read the file: " + input_->error;
            return false;
        }
        return true;
    }

    std::unique_ptr<PictureInput> input_;
    PlatformDecoder platform_;
    jpeg_decompress_struct decoder_{};
    JpegErrors errors_{};
    jpeg_progress_mgr progress_{};
    JSAMPARRAY samples_ = nullptr; // one row, in libjpeg's pool
    bool cmyk_ = false, inverted_ = false;
    std::vector<Pixel> row_;
    std::optional<SurfaceRows> rows_; // a picture the platform decoded whole
    std::unique_ptr<ColourProfile> profile_;
    std::vector<unsigned char> rgb_; // a row in sRGB, through the profile
};

} // namespace

std::unique_ptr<PictureDecoder> jpeg_decoder(std::unique_ptr<PictureInput> input, const PlatformDecoder& platform)
{
    return std::make_unique<JpegDecoder>(std::move(input), platform);
}
