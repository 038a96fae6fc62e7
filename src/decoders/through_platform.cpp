// A picture the browser decodes whole, its size read first from its header, so a file that
// claims more than may be held is refused before anything is decoded.

#include "through_platform.h"

#include <SDL.h>

#include <optional>
#include <vector>

namespace {

constexpr std::size_t FIRST_PIECE = std::size_t(64) << 10;

class ThroughPlatformDecoder final : public PictureDecoder {
  public:
    ThroughPlatformDecoder(std::unique_ptr<PictureInput> input, const PlatformDecoder& platform, const char* format,
                           HeaderReader header, std::size_t bytes_needed)
        : input_(std::move(input)), platform_(platform), format_(format), header_(header), bytes_needed_(bytes_needed)
    {
    }

    // The file's start is read in growing pieces, each one further only where the header
    // reader ran out of the last: a JPEG's frame header may come after any amount of metadata,
    // yet most files, and every broken one, are answered from their first kilobytes.
    bool read_header(StoredPicture& picture, std::string& why) override
    {
        picture.format = format_;
        picture.holding = platform_.holding;
        if (platform_.decode == nullptr) {
            why = std::string("this build cannot decode ") + format_ + " pictures; save it as PNG";
            return false;
        }
        const std::size_t most = std::size_t(std::min<std::int64_t>(input_->size(), std::int64_t(bytes_needed_)));
        std::vector<unsigned char> bytes;
        std::size_t got = 0;
        for (std::size_t piece = std::min(most, FIRST_PIECE);; piece = std::min(most, piece * 8)) {
            bytes.resize(piece);
            got += input_->read(bytes.data() + got, piece - got);
            if (!input_->error.empty()) {
                why = input_->error;
                return false;
            }
            const Bytes file{bytes.data(), got};
            why.clear(); // what a shorter piece was refused for
            if (header_(file, picture, why)) {
                return true;
            }
            if (!file.ran_out || got < piece || piece == most) {
                return false;
            }
        }
    }

    // The rows are the decoded picture's, which a browser may have shrunk first.
    bool start(const PicturePlan&, int& width, int& height, std::string& why) override
    {
        return decode_on_platform(platform_, *input_, format_, rows_, width, height, why);
    }

    const Pixel* read_row(std::string& why) override { return rows_->read_row(why); }

  private:
    std::unique_ptr<PictureInput> input_;
    PlatformDecoder platform_;
    const char* format_;
    HeaderReader header_;
    std::size_t bytes_needed_;
    std::optional<SurfaceRows> rows_;
};

} // namespace

std::unique_ptr<PictureDecoder> decoder_through_platform(std::unique_ptr<PictureInput> input,
                                                         const PlatformDecoder& platform, const char* format,
                                                         HeaderReader header, std::size_t bytes_needed)
{
    return std::make_unique<ThroughPlatformDecoder>(std::move(input), platform, format, header, bytes_needed);
}
