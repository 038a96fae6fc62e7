// Reading the picture file through POSIX calls, a piece at a time: the Unix desktop, and the
// browser's file system, into which the page's picture is packed.

#include "platform.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PosixInput final : public PictureInput {
  public:
    PosixInput(int fd, std::int64_t size) : fd_(fd), size_(size) {}
    ~PosixInput() override { close(fd_); }
    PosixInput(const PosixInput&) = delete;
    PosixInput& operator=(const PosixInput&) = delete;

    std::size_t read(unsigned char* into, std::size_t most) override
    {
        std::size_t done = 0;
        while (done < most) {
            const ssize_t got = ::read(fd_, into + done, most - done);
            if (got < 0 && errno == EINTR) {
                continue;
            }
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
        if (lseek(fd_, off_t(position), SEEK_SET) < 0) {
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

// Opened without blocking, so a FIFO in the picture's place cannot stall the start, and
// checked on the descriptor it reads.
std::unique_ptr<PictureInput> open_picture_input(const char* file_name, std::string& why)
{
    const int fd = open(file_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        why = "not a regular file";
    } else if (small_enough_to_read(info.st_size, LARGEST_PICTURE_FILE, why)) {
        return std::make_unique<PosixInput>(fd, std::int64_t(info.st_size));
    }
    close(fd);
    return nullptr;
}
