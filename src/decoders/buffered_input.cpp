// Reading the file through a buffer: small reads from the piece at hand, large ones straight.

#include "buffered_input.h"

#include <algorithm>

namespace {

// Both what fill() asks for at a time and the smallest remainder that read() takes straight into
// the caller's memory.
constexpr std::size_t PIECE = 64 * 1024;

} // namespace

std::size_t BufferedInput::read(unsigned char* into, std::size_t most)
{
    std::size_t done = 0;
    while (done < most) {
        const std::int64_t buffer_end = buffer_start_ + std::int64_t(buffer_.size());
        if (position_ >= buffer_start_ && position_ < buffer_end) {
            // With bytes 0 to 65535 buffered, 10 asked for at 65530 give 6 here; the next round
            // refills at 65536 and copies the other 4.
            const auto count = std::min(std::size_t(buffer_end - position_), most - done);
            std::copy_n(buffer_.begin() + std::ptrdiff_t(position_ - buffer_start_), count, into + done);
            done += count;
            position_ += std::int64_t(count);
        } else if (most - done >= PIECE) {
            // fill() reads ahead and seek_to() only notes a place, so the file may stand somewhere
            // other than position_.
            if (!file_->seek_to(position_)) {
                break;
            }
            const std::size_t got = file_->read(into + done, most - done);
            done += got;
            position_ += std::int64_t(got);
            break; // all there is, or the file's end
        } else if (!fill()) {
            break;
        }
    }
    error = file_->error;
    return done;
}

bool BufferedInput::seek_to(std::int64_t position)
{
    if (position < 0) {
        error = "a place before the file's start";
        return false;
    }
    position_ = position;
    return true;
}

bool BufferedInput::fill()
{
    buffer_.resize(PIECE);
    buffer_start_ = position_;
    const std::size_t got = file_->seek_to(position_) ? file_->read(buffer_.data(), PIECE) : 0;
    // Cut to what arrived, so that read() never copies bytes the file did not give; after a failed
    // seek the buffer is empty.
    buffer_.resize(got);
    return got > 0;
}
