// Windows: stop signals, the display (the desktop itself), and finding and reading the
// picture file, whose name may hold any character, so it is opened by its UTF-16 name.

#include "platform.h"
#include "ripples.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace {

// Ctrl-C in a console started from: SDL turns it into a window-close request, which the demo
// ignores; a handler installed before SDL_Init is kept by SDL, and ends the program at once.
void end_by_signal(int signal_number)
{
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

std::wstring wide(const char* name)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    std::wstring text(length > 0 ? std::size_t(length) : 1, L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, name, -1, text.data(), length);
    }
    return text;
}

} // namespace

bool start_platform(std::string&)
{
    std::signal(SIGINT, end_by_signal);
    std::signal(SIGTERM, end_by_signal);
    return true;
}

void report_failure(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) {
        MessageBoxW(nullptr, wide(line.c_str()).c_str(), L"ripples", MB_OK | MB_ICONERROR);
    }
}

const char* chosen_display()
{
    return "Windows desktop";
}

const char* display_library_said()
{
    return ""; // SDL talks to the system itself
}

// SDL's own window on the desktop cannot be lost as a display connection can.
void window_opened(SDL_Surface*)
{
}

// Started by a double-click, the working directory is the program's own folder, where the
// picture is unpacked beside it.
std::string picture_file(const char* name)
{
    return name;
}

bool read_picture_file(const char* file_name, std::size_t max_size, std::vector<unsigned char>& bytes, std::string& why)
{
    const std::wstring name = wide(file_name);
    // Windows refuses to open a folder at all, with a reason that does not say so.
    struct _stat64 info {};
    if (_wstat64(name.c_str(), &info) == 0 && (info.st_mode & _S_IFMT) != _S_IFREG) {
        why = "not a regular file";
        return false;
    }
    const int fd = _wopen(name.c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    bool read_all = false;
    if (_fstat64(fd, &info) != 0) {
        why = std::strerror(errno);
    } else if ((info.st_mode & _S_IFMT) != _S_IFREG) {
        why = "not a regular file";
    } else if (!small_enough_to_read(info.st_size, max_size, why)) {
    } else {
        bytes.resize(std::size_t(info.st_size));
        std::size_t done = 0;
        int got = 1;
        // _read takes at most INT_MAX bytes at a time; a picture is far smaller.
        while (done < bytes.size() &&
               (got = _read(fd, bytes.data() + done,
                            static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, std::size_t(INT_MAX))))) >
                   0) {
            done += std::size_t(got);
        }
        bytes.resize(done); // a file that shrank while read is taken as it is
        read_all = got >= 0;
        if (!read_all) {
            why = std::strerror(errno);
        }
    }
    _close(fd);
    return read_all;
}
