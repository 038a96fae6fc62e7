// Windows: stop signals, the display (the desktop itself), and finding and reading the
// picture file, whose name may hold any character, so it is opened by its UTF-16 name.

#include "picture_input.h"
#include "platform.h"
#include "ripples.h"

#include <thread>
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

const DecodingThread DECODING_THREAD = DecodingThread::beside_the_fit;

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

namespace {

std::string narrow(const std::wstring& text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(length > 0 ? std::size_t(length) : 1, '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), length, nullptr, nullptr);
    }
    bytes.resize(bytes.size() - 1);
    return bytes;
}

// The folder the running program is in.
std::wstring program_folder()
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = 0;
    while ((length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()))) == path.size()) {
        path.resize(path.size() * 2);
    }
    path.resize(length);
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

std::wstring working_folder()
{
    std::wstring path(GetCurrentDirectoryW(0, nullptr), L'\0');
    path.resize(GetCurrentDirectoryW(DWORD(path.size()), path.data()));
    return path;
}

// Whether nothing at all is at the path; a file that cannot be read is something.
bool nothing_at(const std::wstring& path)
{
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Where the picture was looked for when it was in neither place, for the line that says so.
std::string places_looked_in;

} // namespace

// Started from the Start menu, or from another folder, the working directory is not the
// program's: the picture unpacked beside it is found there. One in the working directory
// always wins, even a broken one, which is then refused.
std::string picture_file(const char* name)
{
    const std::wstring file = wide(name).c_str();
    if (!nothing_at(file)) {
        return name;
    }
    const std::wstring folder = program_folder();
    const std::wstring beside = folder + L"\\" + file;
    if (!nothing_at(beside)) {
        return narrow(beside);
    }
    places_looked_in = ", looked for in the working directory (" + narrow(working_folder()) +
                       ") and beside the program (" + narrow(folder) + ")";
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
        why = std::strerror(errno) + (errno == ENOENT ? places_looked_in : std::string());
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
    PlatformDecoder platform;
    platform.cores = std::max(1u, std::thread::hardware_concurrency());
    return platform;
}
