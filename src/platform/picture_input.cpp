// Opening the picture for its decoder on every platform: the file read through its descriptor
// a piece at a time, and the decoder its first bytes name.

#include "picture_input.h"
#include "platform.h"

#include <cerrno>
#include <cstring>

namespace {

class DescriptorInput final : public PictureInput {
  public:
    DescriptorInput(int fd, std::int64_t size) : fd_(fd), size_(size) {}
    ~DescriptorInput() override { close_descriptor(fd_); }
    DescriptorInput(const DescriptorInput&) = delete;
    DescriptorInput& operator=(const DescriptorInput&) = delete;

    std::size_t read(unsigned char* into, std::size_t most) override
    {
        std::size_t done = 0;
        while (done < most) {
            const std::int64_t got = read_descriptor(fd_, into + done, most - done);
            if (got < 0) {
                error = std::strerror(errno);
                break;
            }
            if (got == 0) {
                break; // the end, or a file that shrank while read, taken as it is
            }
            done += std::size_t(got);
        }
        position_ += std::int64_t(done);
        return done;
    }

    bool seek_to(std::int64_t position) override
    {
        if (!seek_descriptor(fd_, position)) {
            error = std::strerror(errno);
            return false;
        }
        position_ = position;
        return true;
    }

    std::int64_t position() const override { return position_; }
    std::int64_t size() const override { return size_; }
    int descriptor() const override { return fd_; }

  private:
    int fd_;
    std::int64_t size_;
    std::int64_t position_ = 0;
};

} // namespace

std::unique_ptr<PictureInput> descriptor_input(int fd, std::int64_t size)
{
    return std::make_unique<DescriptorInput>(fd, size);
}

std::unique_ptr<PictureDecoder> open_picture(const char* file_name, std::string& why)
{
    std::unique_ptr<PictureInput> input = open_picture_input(file_name, why);
    if (input == nullptr) {
        return nullptr;
    }
    return decoder_for(std::move(input), platform_decoder(file_name), why);
}
