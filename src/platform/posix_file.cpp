// Opening and reading the picture file through POSIX calls: the Unix desktop, and the
// browser's file system, into which the page's picture is packed.

#include "picture_input.h"
#include "platform.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::int64_t read_descriptor(int fd, unsigned char* into, std::size_t most)
{
    ssize_t got = 0;
    do {
        got = ::read(fd, into, most);
    } while (got < 0 && errno == EINTR);
    return got;
}

bool seek_descriptor(int fd, std::int64_t position)
{
    return lseek(fd, off_t(position), SEEK_SET) >= 0;
}

void close_descriptor(int fd)
{
    close(fd);
}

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
        return descriptor_input(fd, std::int64_t(info.st_size));
    }
    close(fd);
    return nullptr;
}
