// The Unix desktop's display: the choice of SDL's display (X or Wayland) and what SDL 2 is told
// about it, and the one line when the connection to it is lost.

#include "unix_display.h"
#include "grid.h"
#include "platform.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::string display_name = "display"; // one line, for messages
bool on_wayland = false, on_x11 = false;

// Left to itself, SDL falls back to drawing on the terminal in text (classic SDL) or to
// frames shown nowhere (SDL 2 under sdl12-compat) when the session's display refuses. The
// demo asks for the display the session names instead; a driver the user chose is kept.
bool choose_display(std::string& why)
{
    if (is_set("SDL_VIDEODRIVER")) {
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        display_name = one_line(std::string("video driver ") + driver);
        on_wayland = std::strcmp(driver, "wayland") == 0;
        on_x11 = std::strcmp(driver, "x11") == 0 && is_set("DISPLAY");
        std::string wayland_name;
        return !on_wayland || check_wayland_display(wayland_name, why);
    }
    if (is_set("DISPLAY")) {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        display_name = one_line(std::string("X display ") + std::getenv("DISPLAY"));
        on_x11 = true;
        return true;
    }
    if (is_set("WAYLAND_SOCKET") || is_set("WAYLAND_DISPLAY")) {
        setenv("SDL_VIDEODRIVER", "wayland", 1);
        on_wayland = true;
        return check_wayland_display(display_name, why);
    }
    why = "no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
}

// Xlib's own handler prints two lines and calls exit(), where SDL 2's shutdown then waits for
// ever on the dead connection. Nothing of SDL's can be cleaned up once it is gone.
int on_display_lost(Display*)
{
    std::fprintf(stderr, "ripples: display: lost the connection to the %s\n", display_name.c_str());
    _exit(EXIT_FAILURE);
}

// libdecor, which draws a Wayland window's title bar for SDL 2, says on stderr each time that
// it has no plugin to draw with (the package recommends one). Without one, SDL 2 is asked not
// to use it: the window has no title bar either way.
bool has_decoration_plugin()
{
    const char* folder = is_set("LIBDECOR_PLUGIN_DIR") ? std::getenv("LIBDECOR_PLUGIN_DIR") : RIPPLES_LIBDECOR_PLUGINS;
    DIR* plugins = opendir(folder);
    bool found = false;
    for (const dirent* entry = plugins != nullptr ? readdir(plugins) : nullptr; entry != nullptr && !found;
         entry = readdir(plugins)) {
        const std::size_t length = std::strlen(entry->d_name);
        found = length > 3 && std::strcmp(entry->d_name + length - 3, ".so") == 0;
    }
    if (plugins != nullptr) {
        closedir(plugins);
    }
    return found;
}

// On Wayland, SDL 2 (through Mesa) hands each frame to the compositor in a file in memory, and
// libwayland-cursor the pointer's images, the whole theme at XCURSOR_SIZE (24 unless set), in
// one file that doubles as it fills. A file size limit counts each file; neither library sees
// its file fail to grow, and each dies writing past its end. Adwaita, Debian's theme, takes
// 2,044 bytes per square pixel of the size (1,177,344 at 24).
bool room_for_shared_files(std::string& why)
{
    constexpr rlim_t FRAME_BYTES = GRID_CELLS * sizeof(Pixel);
    constexpr rlim_t CURSOR_BYTES_PER_PIXEL = 2048;
    constexpr long long LARGEST_CURSOR = 4096;
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return true;
    }
    const char* size_text = std::getenv("XCURSOR_SIZE");
    const long long asked = size_text != nullptr ? std::atoll(size_text) : 0;
    const long long cursor_size = asked <= 0 ? 24 : std::min(asked, LARGEST_CURSOR);
    const rlim_t cursor_bytes = CURSOR_BYTES_PER_PIXEL * rlim_t(cursor_size * cursor_size);
    if (limit.rlim_cur >= FRAME_BYTES && limit.rlim_cur >= cursor_bytes) {
        return true;
    }
    const std::string what =
        cursor_bytes > FRAME_BYTES
            ? std::to_string(cursor_bytes) + " that the pointer's images (XCURSOR_SIZE " + std::to_string(cursor_size) +
                  ") shared with the Wayland compositor take"
            : std::to_string(FRAME_BYTES) + " that each frame shared with the Wayland compositor takes";
    why = "the file size limit (ulimit -f) of " + std::to_string(limit.rlim_cur) + " bytes is less than the " + what;
    return false;
}

// The X display is tried once before SDL. The connection is kept until SDL's window is open:
// an X server started for its clients (a compositor's XWayland, with -terminate) would
// otherwise end as it closes, and start again for SDL's.
Display* probed_display = nullptr;

} // namespace

bool set_up_display(std::string& why)
{
    // Losing the display while SDL starts is reported as later on.
    XSetIOErrorHandler(on_display_lost);
    if (!choose_display(why)) {
        return false;
    }
    if (on_x11) {
        probed_display = probe_x_display(display_name, why);
        return probed_display != nullptr;
    }
    if (on_wayland) {
        if (!has_decoration_plugin()) {
            setenv("SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR", "0", 0);
        }
        keep_wayland_messages();
        return room_for_shared_files(why);
    }
    return true;
}

const char* chosen_display()
{
    return display_name.c_str();
}

const char* display_library_said()
{
    return on_wayland ? wayland_message() : "";
}

void window_opened(SDL_Surface*)
{
    if (probed_display != nullptr) {
        XCloseDisplay(probed_display);
        probed_display = nullptr;
    }
    XSetIOErrorHandler(on_display_lost);
    if (on_wayland) {
        watch_wayland_connection("ripples: display: lost the connection to the " + display_name);
    }
}
