// WebP through libwebp, lossy or lossless, as browsers show it: the colours through its ICC
// profile, transparency over black. A still picture is decoded as its bytes are read, shrunk
// first where it still covers the window twice over; an animation shows its first frame on
// its canvas, what the frame leaves uncovered black.

#include "colour.h"
#include "decoders.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Read at a time, and what the header is first looked for in.
constexpr std::size_t PIECE = 64 * 1024;
constexpr int LOSSLESS = 2; // WebPBitstreamFeatures::format
constexpr std::size_t LARGEST_PIECE = std::size_t(4) << 20;

const char* reason_of(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "it uses a feature libwebp does not read";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "the file is cut short";
    default:
        return "its data is damaged";
    }
}

class WebpDecoder final : public PictureDecoder {
  public:
    explicit WebpDecoder(std::unique_ptr<PictureInput> input) : input_(std::move(input))
    {
        WebPInitDecoderConfig(&config_);
    }
    ~WebpDecoder() override
    {
        if (incremental_ != nullptr) {
            WebPIDelete(incremental_);
        }
        WebPFreeDecBuffer(&config_.output);
        WebPFree(frame_);
    }
    WebpDecoder(const WebpDecoder&) = delete;
    WebpDecoder& operator=(const WebpDecoder&) = delete;

    bool read_header(StoredPicture& picture, std::string& why) override
    {
        picture.format = "WebP";
        VP8StatusCode status = VP8_STATUS_NOT_ENOUGH_DATA;
        do {
            if (!read_more(why)) {
                return false;
            }
        } while ((status = WebPGetFeatures(bytes_.data(), bytes_.size(), &config_.input)) ==
                 VP8_STATUS_NOT_ENOUGH_DATA);
        if (status != VP8_STATUS_OK) {
            return failed(status, why);
        }
        alpha_ = config_.input.has_alpha != 0;
        if (config_.input.has_animation != 0 && !read_first_frame(picture, why)) {
            return false;
        }
        if (config_.input.has_animation == 0) {
            picture.width = config_.input.width;
            picture.height = config_.input.height;
            // A lossy picture shrinks as it is decoded; a lossless one is decoded whole at its
            // size first (its pixels refer back to any before them), and shrunk only after.
            picture.shrinks = config_.input.format != LOSSLESS;
        }
        // What it decodes into is the whole picture, shrunk or not.
        picture.holding = StoredPicture::Holding::decoded_first;
        read_profile();
        return true;
    }

    bool start(const PicturePlan& plan, int& width, int& height, std::string& why) override
    {
        if (config_.input.has_animation != 0) {
            width = canvas_width_;
            height = canvas_height_;
            return start_rows(width);
        }
        width = config_.input.width;
        height = config_.input.height;
        if (plan.reduction > 1) {
            width = (width + plan.reduction - 1) / plan.reduction;
            height = (height + plan.reduction - 1) / plan.reduction;
            config_.options.use_scaling = 1;
            config_.options.scaled_width = width;
            config_.options.scaled_height = height;
        }
        config_.output.colorspace = alpha_ ? MODE_RGBA : MODE_RGB;
        // A lossy picture's loop filter in a thread of libwebp's own, beside the decoding.
        config_.options.use_threads = 1;
        incremental_ = WebPIDecode(nullptr, 0, &config_);
        if (incremental_ == nullptr) {
            return failed(VP8_STATUS_OUT_OF_MEMORY, why);
        }
        // What the header was read from is given first; the rest follows as rows are asked for.
        if (!append(bytes_.data(), bytes_.size(), why)) {
            return false;
        }
        bytes_ = {};
        return start_rows(width);
    }

    const Pixel* read_row(std::string& why) override
    {
        if (config_.input.has_animation != 0) {
            return frame_row(next_row_++);
        }
        while (next_row_ >= decoded_rows_) {
            // Until the first rows, what comes before them (chunks of metadata, however many) is
            // given in pieces as large as all given so far, up to a limit: libwebp copies what it
            // holds at each append, and parses it again.
            const std::size_t wanted = decoded_rows_ == 0 ? std::clamp(given_, PIECE, LARGEST_PIECE) : PIECE;
            piece_.resize(wanted);
            const std::size_t got = input_->read(piece_.data(), wanted);
            if (got == 0) {
                why = "cannot decode the WebP picture: " +
                      (input_->error.empty() ? std::string("the file is cut short") : input_->error);
                return nullptr;
            }
            if (!append(piece_.data(), got, why)) {
                return nullptr;
            }
        }
        int width = 0, height = 0, stride = 0, last = 0;
        const std::uint8_t* samples = WebPIDecGetRGB(incremental_, &last, &width, &height, &stride);
        return rows_->convert(samples + std::ptrdiff_t(next_row_++) * stride);
    }

  private:
    // More of the file onto what the header is read from; false at its end.
    bool read_more(std::string& why)
    {
        const std::size_t had = bytes_.size();
        bytes_.resize(had + PIECE);
        const std::size_t got = input_->read(bytes_.data() + had, PIECE);
        bytes_.resize(had + got);
        if (got == 0) {
            why = "cannot decode the WebP picture: " +
                  (input_->error.empty() ? std::string("the file is cut short") : input_->error);
        }
        return got > 0;
    }

    bool append(const unsigned char* data, std::size_t size, std::string& why)
    {
        given_ += size;
        const VP8StatusCode status = WebPIAppend(incremental_, data, size);
        if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED) {
            return failed(status, why);
        }
        int width = 0, height = 0, stride = 0;
        decoded_rows_ = 0;
        WebPIDecGetRGB(incremental_, &decoded_rows_, &width, &height, &stride);
        return true;
    }

    // An animation's canvas and its first frame, read whole from the bytes up to its end.
    bool read_first_frame(StoredPicture& picture, std::string& why)
    {
        for (;;) {
            const WebPData data{bytes_.data(), bytes_.size()};
            WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
            WebPDemuxer* demux = WebPDemuxPartial(&data, &state);
            if (demux == nullptr || state == WEBP_DEMUX_PARSE_ERROR) {
                WebPDemuxDelete(demux);
                return failed(VP8_STATUS_BITSTREAM_ERROR, why);
            }
            WebPIterator frame{};
            const bool found = WebPDemuxGetFrame(demux, 1, &frame) != 0;
            if (found && frame.complete != 0) {
                canvas_width_ = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
                canvas_height_ = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
                frame_x_ = frame.x_offset;
                frame_y_ = frame.y_offset;
                frame_ = WebPDecodeRGBA(frame.fragment.bytes, frame.fragment.size, &frame_width_, &frame_height_);
                WebPDemuxReleaseIterator(&frame);
                WebPDemuxDelete(demux);
                if (frame_ == nullptr) {
                    return failed(VP8_STATUS_BITSTREAM_ERROR, why);
                }
                picture.width = canvas_width_;
                picture.height = canvas_height_;
                alpha_ = true;
                return true;
            }
            WebPDemuxReleaseIterator(&frame);
            const bool done = state == WEBP_DEMUX_DONE;
            WebPDemuxDelete(demux);
            if (done) {
                return failed(VP8_STATUS_BITSTREAM_ERROR, why);
            }
            if (!read_more(why)) {
                return false;
            }
        }
    }

    // Row y of the canvas: the first frame where it lies, black around it.
    const Pixel* frame_row(int y)
    {
        std::fill(canvas_row_.begin(), canvas_row_.end(), 0);
        if (y >= frame_y_ && y < frame_y_ + frame_height_) {
            const int across = std::max(0, std::min(frame_width_, canvas_width_ - frame_x_));
            const std::uint8_t* samples = frame_ + std::ptrdiff_t(y - frame_y_) * frame_width_ * 4;
            std::copy_n(samples, std::size_t(across) * 4, canvas_row_.begin() + std::ptrdiff_t(frame_x_) * 4);
        }
        return rows_->convert(canvas_row_.data());
    }

    bool start_rows(int width)
    {
        rows_.emplace(width, 3, alpha_, profile_.get());
        if (config_.input.has_animation != 0) {
            canvas_row_.assign(std::size_t(width) * 4, 0);
        }
        return true;
    }

    // The ICC profile, from the chunks read with the header.
    void read_profile()
    {
        const WebPData data{bytes_.data(), bytes_.size()};
        WebPDemuxer* demux = WebPDemuxPartial(&data, nullptr);
        if (demux == nullptr) {
            return;
        }
        WebPChunkIterator chunk{};
        if ((WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) != 0 &&
            WebPDemuxGetChunk(demux, "ICCP", 1, &chunk) != 0) {
            profile_ = ColourProfile::from_icc(chunk.chunk.bytes, chunk.chunk.size, ColourProfile::Samples::rgb);
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        WebPDemuxDelete(demux);
    }

    bool failed(VP8StatusCode status, std::string& why)
    {
        why = std::string("cannot decode the WebP picture: ") + reason_of(status);
        return false;
    }

    std::unique_ptr<PictureInput> input_;
    WebPDecoderConfig config_{};
    std::vector<unsigned char> bytes_; // the file's start, the header and all before the pixels
    WebPIDecoder* incremental_ = nullptr;
    std::vector<unsigned char> piece_; // read for it
    std::size_t given_ = 0;            // bytes given it so far
    int decoded_rows_ = 0, next_row_ = 0;
    bool alpha_ = false;
    std::unique_ptr<ColourProfile> profile_;
    std::optional<SampleRows> rows_;
    // An animation's canvas, and its first frame decoded whole.
    int canvas_width_ = 0, canvas_height_ = 0;
    int frame_x_ = 0, frame_y_ = 0, frame_width_ = 0, frame_height_ = 0;
    std::uint8_t* frame_ = nullptr;
    std::vector<unsigned char> canvas_row_;
};

} // namespace

std::unique_ptr<PictureDecoder> webp_decoder(std::unique_ptr<PictureInput> input, const PlatformDecoder&)
{
    return std::make_unique<WebpDecoder>(std::move(input));
}
