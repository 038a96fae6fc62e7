// The Unix desktop (Linux first): standard descriptors, stop signals, the choice of SDL's
// display, losing the X connection, and finding the picture file.

#include "platform.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string display_name = "display";

// A descriptor 0-2 closed at start would be taken by the next file opened, the X connection
// among them, and the one-line message meant for stderr would go into the X protocol stream.
void open_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) != fd) {
            _exit(EXIT_FAILURE); // nowhere to say anything
        }
    }
}

// SDL turns SIGINT and SIGTERM into window-close requests, which the demo ignores; a handler
// installed before SDL_Init is kept by SDL. This one gives the signal its ordinary meaning at
// once, so it ends the program even while SDL waits on a stopped or silent display.
void end_by_signal(int signal_number)
{
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

bool is_set(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Left to itself, SDL falls back to drawing on the terminal in text (classic SDL) or to
// frames shown nowhere (SDL 2 under sdl12-compat) when the session's display refuses. The
// demo asks for the display the session names instead; a driver the user chose is kept.
bool choose_display(std::string& why)
{
    if (is_set("SDL_VIDEODRIVER")) {
        display_name = std::string("video driver ") + std::getenv("SDL_VIDEODRIVER");
    } else if (is_set("DISPLAY")) {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        display_name = std::string("X display ") + std::getenv("DISPLAY");
    } else if (is_set("WAYLAND_DISPLAY") && std::getenv("WAYLAND_DISPLAY")[0] != '/' && !is_set("XDG_RUNTIME_DIR")) {
        why = "WAYLAND_DISPLAY names a display in XDG_RUNTIME_DIR, which is not set";
        return false;
    } else if (is_set("WAYLAND_DISPLAY")) {
        setenv("SDL_VIDEODRIVER", "wayland", 1);
        display_name = std::string("Wayland display ") + std::getenv("WAYLAND_DISPLAY");
    } else {
        why = "no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return false;
    }
    return true;
}

// Xlib's own handler prints two lines and calls exit(), where SDL 2's shutdown then waits for
// ever on the dead connection. Nothing of SDL's can be cleaned up once it is gone.
int on_display_lost(Display*)
{
    std::fprintf(stderr, "ripples: display: lost the connection to the %s\n", display_name.c_str());
    _exit(EXIT_FAILURE);
}

} // namespace

bool start_platform(std::string& why)
{
    open_standard_descriptors();
    std::signal(SIGINT, end_by_signal);
    std::signal(SIGTERM, end_by_signal);
    // A write to a display that has gone fails and is reported, rather than killing silently.
    std::signal(SIGPIPE, SIG_IGN);
    // Under sdl12-compat, SDL 2 shows the window through an OpenGL renderer, which on Mesa's
    // software GL costs a thread per core, a hundred megabytes and several times the CPU. The
    // demo draws every pixel itself, so SDL 2's software path does the same job for a copy.
    // Classic SDL never reads these; a user's own setting wins.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "software", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    // Losing the display while SDL starts is reported as later on.
    XSetIOErrorHandler(on_display_lost);
    return choose_display(why);
}

void report_failure(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

const char* chosen_display()
{
    return display_name.c_str();
}

void window_opened(SDL_Surface*)
{
    XSetIOErrorHandler(on_display_lost);
}

std::string picture_file(const char* name)
{
    struct stat info {};
    if (lstat(name, &info) == 0 || errno != ENOENT) {
        return name;
    }
    const std::string installed = std::string(RIPPLES_DATA_FOLDER) + "/" + name;
    return lstat(installed.c_str(), &info) == 0 ? installed : name;
}
