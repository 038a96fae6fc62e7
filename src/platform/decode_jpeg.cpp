// Decoding a JPEG row by row with libjpeg-turbo, shrunk straight from its DCT where it is much
// larger than the window, each row fitted as it comes: a 48-megapixel photo never needs more
// than a few rows of itself in memory.

#include "platform.h"
#include "ripples.h"

#include <csetjmp>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

namespace {

// The most libjpeg may hold for a picture (a progressive JPEG keeps all its coefficients,
// two bytes a sample, until its last scan), and the most scans it may read: beyond that a
// file is refused rather than decoded for minutes.
constexpr long LARGEST_DECODER_MEMORY = 256L << 20;
constexpr int MOST_SCANS = 1000;

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back
// to the decoder with the message kept.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

void on_jpeg_error(j_common_ptr decoder)
{
    auto* errors = reinterpret_cast<JpegErrors*>(decoder->err);
    if (errors->manager.msg_code == JERR_NO_BACKING_STORE) {
        std::snprintf(errors->message, sizeof errors->message, "it needs more than the %ld MB a picture may take",
                      LARGEST_DECODER_MEMORY >> 20);
    } else {
        errors->manager.format_message(decoder, errors->message);
    }
    std::longjmp(errors->back, 1);
}

// Warnings, such as a file cut short, are not failures: libjpeg fills in what is missing, as
// other decoders do.
void on_jpeg_warning(j_common_ptr, int)
{
}

void count_scans(j_common_ptr common)
{
    const auto* decoder = reinterpret_cast<j_decompress_ptr>(common);
    if (decoder->input_scan_number > MOST_SCANS) {
        auto* errors = reinterpret_cast<JpegErrors*>(common->err);
        std::snprintf(errors->message, sizeof errors->message, "it has more than %d scans", MOST_SCANS);
        std::longjmp(errors->back, 1);
    }
}

} // namespace

// Nothing in here owns memory that a jump out of libjpeg would leak but the fit, which is
// freed there; the rows belong to libjpeg's own pool.
bool fit_jpeg(const std::vector<unsigned char>& bytes, const PictureHeader& header, std::string& why)
{
    jpeg_decompress_struct decoder{};
    JpegErrors errors{};
    jpeg_progress_mgr progress{};
    decoder.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = on_jpeg_error;
    errors.manager.emit_message = on_jpeg_warning;
    progress.progress_monitor = count_scans;
    PictureFit* volatile fit = nullptr;
    if (setjmp(errors.back) != 0) {
        jpeg_destroy_decompress(&decoder);
        delete fit;
        why = std::string("cannot decode the JPEG picture: ") + errors.message;
        return false;
    }
    jpeg_create_decompress(&decoder);
    decoder.mem->max_memory_to_use = LARGEST_DECODER_MEMORY;
    decoder.progress = &progress;
    jpeg_mem_src(&decoder, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&decoder, TRUE);
    decoder.out_color_space = JCS_RGB;
    decoder.scale_num = 1;
    decoder.scale_denom = unsigned(largest_reduction(int(header.width), int(header.height), header.orientation));
    jpeg_start_decompress(&decoder);
    const JDIMENSION width = decoder.output_width;
    fit = new PictureFit(int(width), int(decoder.output_height), header.orientation);
    auto* pool = reinterpret_cast<j_common_ptr>(&decoder);
    JSAMPARRAY rgb = (*decoder.mem->alloc_sarray)(pool, JPOOL_IMAGE, width * 3, 1);
    auto* words = static_cast<Pixel*>((*decoder.mem->alloc_large)(pool, JPOOL_IMAGE, width * sizeof(Pixel)));
    while (decoder.output_scanline < decoder.output_height) {
        jpeg_read_scanlines(&decoder, rgb, 1);
        const JSAMPLE* in = rgb[0];
        for (JDIMENSION x = 0; x < width; ++x, in += 3) {
            words[x] = Pixel(in[0]) << 16 | Pixel(in[1]) << 8 | in[2];
        }
        fit->add_row(words);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    delete fit;
    return true;
}
