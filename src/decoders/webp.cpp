// WebP through libwebp, lossy or lossless, as browsers show it: the colours through its ICC
// profile, transparency over black. A still picture is decoded as its bytes are read, shrunk
// first where it still covers the window twice over; an animation shows its first frame on
// its canvas, what the frame leaves uncovered black. libwebp is given only the chunks it
// decodes from, each read where it lies: metadata and unknown chunks, however large, are
// stepped over, never read into it (it holds and copies all it is given before the pixels).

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

// A profile larger than this is ignored, as libpng ignores a PNG's (no display profile is).
constexpr std::uint32_t LARGEST_PROFILE = 8u << 20;

// The file as libwebp is given it. A file in the extended format (VP8X first) becomes a RIFF
// header of its own, its VP8X (without the flags of what is left out), then its ANIM, ALPH
// and first image (VP8, VP8L or an animation's first ANMF) as they lie in the file; nothing
// after that. Any other file is given as it is.
class WebpStream {
  public:
    explicit WebpStream(PictureInput& input) : input_(input) {}

    // Walks the chunks; false, with the input's error, where it cannot read them.
    bool open()
    {
        unsigned char start[30];
        if (!input_.seek_to(0)) {
            return false;
        }
        const std::size_t got = input_.read(start, sizeof start);
        const std::int64_t file = input_.size();
        if (got < sizeof start || !std::equal(start + 12, start + 16, "VP8X") || le32(start + 16) < 10) {
            pieces_.push_back({0, std::uint64_t(file)});
            return input_.seek_to(0);
        }
        head_.assign(start, start + 30);
        std::fill(head_.begin() + 16, head_.begin() + 20, 0);
        head_[16] = 10; // its fields alone
        constexpr unsigned char ICC = 0x20, EXIF = 0x08, XMP = 0x04;
        head_[20] = static_cast<unsigned char>(head_[20] & ~(ICC | EXIF | XMP));
        std::uint64_t riff = 4 + 18;
        for (auto at = std::int64_t(12 + 8 + padded(le32(start + 16))); at + 8 <= file;) {
            unsigned char chunk[8];
            if (!read_at(at, chunk, 8)) {
                return false;
            }
            const std::uint32_t size = le32(chunk + 4);
            const std::uint64_t whole = 8 + padded(size);
            const auto is = [&](const char* type) { return std::equal(chunk, chunk + 4, type); };
            if (is("ICCP") && size <= LARGEST_PROFILE) {
                profile_.resize(size);
                if (!read_at(at + 8, profile_.data(), size)) {
                    profile_.clear();
                }
            } else if (is("ANIM") || is("ALPH") || is("VP8 ") || is("VP8L") || is("ANMF")) {
                pieces_.push_back({at, whole});
                riff += whole;
                if (!is("ANIM") && !is("ALPH")) {
                    break; // the first image
                }
            }
            at += std::int64_t(whole);
        }
        const std::uint32_t size = std::uint32_t(std::min<std::uint64_t>(riff, 0xFFFFFFFFu));
        for (int i = 0; i < 4; ++i) {
            head_[std::size_t(4 + i)] = static_cast<unsigned char>(size >> (8 * i));
        }
        return true;
    }

    // The next bytes of the stream; fewer than most only at its end or on a failure.
    std::size_t read(unsigned char* into, std::size_t most)
    {
        std::size_t done = 0;
        if (head_at_ < head_.size()) {
            done = std::min(most, head_.size() - head_at_);
            std::copy_n(head_.data() + head_at_, done, into);
            head_at_ += done;
        }
        while (done < most && piece_ < pieces_.size()) {
            const Piece& piece = pieces_[piece_];
            if (piece_at_ == 0 && !input_.seek_to(piece.at)) {
                return done;
            }
            const std::size_t wanted = std::size_t(std::min<std::uint64_t>(most - done, piece.size - piece_at_));
            const std::size_t got = input_.read(into + done, wanted);
            done += got;
            piece_at_ += got;
            if (got < wanted) {
                return done; // the file ends (or fails) within the piece
            }
            if (piece_at_ == piece.size) {
                ++piece_;
                piece_at_ = 0;
            }
        }
        return done;
    }

    const std::vector<unsigned char>& profile() const { return profile_; }

  private:
    struct Piece {
        std::int64_t at;
        std::uint64_t size;
    };

    static std::uint32_t le32(const unsigned char* at)
    {
        return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
               std::uint32_t(at[3]) << 24;
    }
    static std::uint64_t padded(std::uint32_t size) { return std::uint64_t(size) + (size & 1); }

    // size bytes at the place given, through a buffer that grows as chunks are stepped over
    // (small ones are many to a read of the file; a large one is one seek).
    bool read_at(std::int64_t at, unsigned char* into, std::size_t size)
    {
        if (at < buffer_at_ || at + std::int64_t(size) > buffer_at_ + std::int64_t(buffer_.size())) {
            if (size > LARGEST_BUFFER) {
                return input_.seek_to(at) && input_.read(into, size) == size;
            }
            buffer_.resize(std::clamp(buffer_.size() * 2, std::max(size, FIRST_BUFFER), LARGEST_BUFFER));
            if (!input_.seek_to(at)) {
                return false;
            }
            buffer_.resize(input_.read(buffer_.data(), buffer_.size()));
            buffer_at_ = at;
            if (buffer_.size() < size) {
                return false;
            }
        }
        std::copy_n(buffer_.data() + (at - buffer_at_), size, into);
        return true;
    }

    static constexpr std::size_t FIRST_BUFFER = 64 * 1024, LARGEST_BUFFER = std::size_t(4) << 20;
    PictureInput& input_;
    std::vector<unsigned char> head_; // given first
    std::size_t head_at_ = 0;
    std::vector<Piece> pieces_; // then these, in order
    std::size_t piece_ = 0;
    std::uint64_t piece_at_ = 0;
    std::vector<unsigned char> profile_;
    std::vector<unsigned char> buffer_;
    std::int64_t buffer_at_ = 0;
};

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
    explicit WebpDecoder(std::unique_ptr<PictureInput> input) : input_(std::move(input)), stream_(*input_)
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
        if (!stream_.open()) {
            why = "cannot decode the WebP picture: " +
                  (input_->error.empty() ? std::string("the file is cut short") : input_->error);
            return false;
        }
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
            const std::size_t got = stream_.read(piece_.data(), wanted);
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
        const std::size_t got = stream_.read(bytes_.data() + had, PIECE);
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

    // The ICC profile, from its chunk.
    void read_profile()
    {
        const std::vector<unsigned char>& icc = stream_.profile();
        if (!icc.empty()) {
            profile_ = ColourProfile::from_icc(icc.data(), icc.size(), ColourProfile::Samples::rgb);
        }
    }

    bool failed(VP8StatusCode status, std::string& why)
    {
        why = std::string("cannot decode the WebP picture: ") + reason_of(status);
        return false;
    }

    std::unique_ptr<PictureInput> input_;
    WebpStream stream_;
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
