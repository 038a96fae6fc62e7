// Windows: stop signals, the display (the desktop itself), and finding and reading the
// picture file, whose name may hold any character, so it is opened by its UTF-16 name.

#include "picture_input.h"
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

// _read takes at most INT_MAX bytes at a time.
std::int64_t read_descriptor(int fd, unsigned char* into, std::size_t most)
{
    return _read(fd, into, static_cast<unsigned>(std::min<std::size_t>(most, std::size_t(INT_MAX))));
}

bool seek_descriptor(int fd, std::int64_t position)
{
    return _lseeki64(fd, position, SEEK_SET) >= 0;
}

void close_descriptor(int fd)
{
    _close(fd);
}

std::unique_ptr<PictureInput> open_picture_input(const char* file_name, std::string& why)
{
    const std::wstring name = wide(file_name);
    // Windows refuses to open a folder at all, with a reason that does not say so.
    struct _stat64 info {};
    if (_wstat64(name.c_str(), &info) == 0 && (info.st_mode & _S_IFMT) != _S_IFREG) {
        why = "not a regular file";
        return nullptr;
    }
    const int fd = _wopen(name.c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    if (_fstat64(fd, &info) != 0) {
        why = std::strerror(errno);
    } else if ((info.st_mode & _S_IFMT) != _S_IFREG) {
        why = "not a regular file";
    } else if (small_enough_to_read(info.st_size, LARGEST_PICTURE_FILE, why)) {
        return descriptor_input(fd, std::int64_t(info.st_size));
    }
    _close(fd);
    return nullptr;
}

// Nothing of Windows' own decodes pictures here: every format goes through the road's decoders.
PlatformDecoder platform_decoder(const char*)
{
    return PlatformDecoder{};
}
