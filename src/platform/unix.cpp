// The Unix desktop (Linux first): standard descriptors, stop signals, the choice of SDL's
// display and of what SDL 2 draws with, losing the X or Wayland connection, and finding the
// picture file.

#include "platform.h"
#include "ripples.h"
#include "unix_displays.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string display_name = "display"; // one line, for messages
bool on_wayland = false, on_x11 = false;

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

// Xlib prints why a server refused it (no cookie, say) on stderr itself, once for each
// connection that fails. The display is opened here first with stderr held in a pipe, so a
// refusal comes as the demo's own line, before SDL tries.
Display* open_display_quietly(std::string& said)
{
    int held[2];
    const int saved = dup(STDERR_FILENO);
    if (saved < 0 || pipe2(held, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (saved >= 0) {
            close(saved);
        }
        return XOpenDisplay(nullptr);
    }
    std::fflush(stderr);
    const bool redirected = dup2(held[1], STDERR_FILENO) == STDERR_FILENO;
    Display* display = XOpenDisplay(nullptr);
    std::fflush(stderr);
    if (redirected) {
        dup2(saved, STDERR_FILENO);
    }
    close(saved);
    close(held[1]);
    char text[512];
    const ssize_t got = read(held[0], text, sizeof text - 1);
    close(held[0]);
    said.assign(text, got > 0 ? std::size_t(got) : 0);
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) {
        said.pop_back();
    }
    return display;
}

// SDL 2 has no framebuffer format for a 30-bit X screen's own visual, and falls back to OpenGL
// (Mesa's llvmpipe without a GPU: 105 MB and ten times the CPU). Such a screen also offers
// 32-bit visuals of 8-bit channels, which SDL 2 draws into straight, as on a 24-bit screen,
// opaque. sdl12-compat reports itself as 1.2.50 and later; classic SDL draws 30 bits itself.
// SDL 2 opens its window on screen 0 whatever the display's name says: a visual is chosen
// only there.
void choose_framebuffer_visual(Display* display)
{
    const int screen = DefaultScreen(display);
    XVisualInfo visual{};
    if (screen == 0 && DefaultDepth(display, screen) == 30 &&
        XMatchVisualInfo(display, screen, 32, TrueColor, &visual) != 0 && visual.red_mask == RED_MASK &&
        visual.green_mask == GREEN_MASK && visual.blue_mask == BLUE_MASK) {
        setenv("SDL_VIDEO_X11_VISUALID", std::to_string(visual.visualid).c_str(), 0);
    }
}

// The X display is tried once before SDL: refused, it is said why in one line. The connection
// is kept until SDL's window is open: an X server started for its clients (a compositor's
// XWayland, with -terminate) would otherwise end as it closes, and start again for SDL's.
Display* probed_display = nullptr;

// Xlib aborts the program when memory runs out while it reads the server's first replies. An
// address space limit (ulimit -v) that leaves too little for them is said in one line first.
bool room_to_open_display(std::string& why)
{
    constexpr rlim_t NEEDED = rlim_t(1) << 20;
    rlimit limit{};
    long pages = 0;
    FILE* status = std::fopen("/proc/self/statm", "re");
    const bool known = status != nullptr && std::fscanf(status, "%ld", &pages) == 1;
    if (status != nullptr) {
        std::fclose(status);
    }
    if (!known || getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return true;
    }
    const rlim_t used = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
    const rlim_t left = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
    if (left >= NEEDED) {
        return true;
    }
    why = "cannot open the " + display_name + ": the address space limit (ulimit -v) leaves " +
          std::to_string(left >> 10) + " KB, less than the " + std::to_string(NEEDED >> 10) + " KB that needs";
    return false;
}

bool probe_x_display(std::string& why)
{
    if (!room_to_open_display(why)) {
        return false;
    }
    std::string said;
    Display* display = open_display_quietly(said);
    if (display == nullptr) {
        why = "cannot open the " + display_name + ": " +
              (said.empty() ? std::string("no X server answers there") : one_line(said));
        return false;
    }
    if (!is_set("SDL_VIDEO_X11_VISUALID") && SDL_Linked_Version()->patch >= 50) {
        choose_framebuffer_visual(display);
    }
    probed_display = display;
    return true;
}

} // namespace

bool start_platform(std::string& why)
{
    open_standard_descriptors();
    std::signal(SIGINT, end_by_signal);
    std::signal(SIGTERM, end_by_signal);
    // A write to a display that has gone fails and is reported, rather than killing silently.
    std::signal(SIGPIPE, SIG_IGN);
    // Likewise growing past a file size limit: the demo writes no files, but SDL 2 and Mesa
    // share pictures with a compositor through files in memory, which the limit counts.
    std::signal(SIGXFSZ, SIG_IGN);
    // Under sdl12-compat, SDL 2 shows the window through an OpenGL renderer, which on Mesa's
    // software GL costs a thread per core, a hundred megabytes and several times the CPU. The
    // demo draws every pixel itself, so SDL 2's software path does the same job for a copy.
    // Classic SDL never reads these; a user's own setting wins.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "software", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    // Where SDL 2 has no framebuffer of its own (Wayland, a 30-bit X screen) it still shows the
    // window through OpenGL, which without a GPU is Mesa's llvmpipe: in one thread rather than
    // one a core, so it neither costs a core's worth of threads nor hangs when it may not start
    // them, and without its shader cache, so the demo writes no files.
    setenv("LP_NUM_THREADS", "0", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    // Losing the display while SDL starts is reported as later on.
    XSetIOErrorHandler(on_display_lost);
    if (!choose_display(why)) {
        return false;
    }
    if (on_x11) {
        return probe_x_display(why);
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

void report_failure(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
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

std::string picture_file(const char* name)
{
    struct stat info {};
    if (lstat(name, &info) == 0 || errno != ENOENT) {
        return name;
    }
    const std::string installed = std::string(RIPPLES_DATA_FOLDER) + "/" + name;
    return lstat(installed.c_str(), &info) == 0 ? installed : name;
}
