// Reading the picture file through POSIX calls: the Unix desktop, and the browser's file
// system, into which the page's picture is packed.

#include "platform.h"
#include "ripples.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Opened without blocking, so a FIFO in the picture's place cannot stall the start, and
// checked on the descriptor it reads.
bool read_picture_file(const char* file_name, std::size_t max_size, std::vector<unsigned char>& bytes, std::string& why)
{
    const int fd = open(file_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat info {};
    bool read_all = false;
    if (fstat(fd, &info) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        why = "not a regular file";
    } else if (!small_enough_to_read(info.st_size, max_size, why)) {
    } else {
        bytes.resize(std::size_t(info.st_size));
        std::size_t done = 0;
        ssize_t got = 1;
        while (done < bytes.size() && (got = read(fd, bytes.data() + done, bytes.size() - done)) > 0) {
            done += std::size_t(got);
        }
        bytes.resize(done); // a file that shrank while read is taken as it is
        read_all = got >= 0;
        if (!read_all) {
            why = std::strerror(errno);
        }
    }
    close(fd);
    return read_all;
}
