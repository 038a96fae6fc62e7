// The Unix desktop (Linux first): standard descriptors, stop signals, the choice of SDL's
// display and of what SDL 2 draws with, losing the X or Wayland connection, and finding the
// picture file.

#include "platform.h"
#include "ripples.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
        display_name = one_line(std::string("video driver ") + std::getenv("SDL_VIDEODRIVER"));
        on_wayland = std::strcmp(std::getenv("SDL_VIDEODRIVER"), "wayland") == 0 && is_set("WAYLAND_DISPLAY");
        on_x11 = std::strcmp(std::getenv("SDL_VIDEODRIVER"), "x11") == 0 && is_set("DISPLAY");
    } else if (is_set("DISPLAY")) {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        display_name = one_line(std::string("X display ") + std::getenv("DISPLAY"));
        on_x11 = true;
    } else if (is_set("WAYLAND_DISPLAY") && std::getenv("WAYLAND_DISPLAY")[0] != '/' && !is_set("XDG_RUNTIME_DIR")) {
        why = "WAYLAND_DISPLAY names a display in XDG_RUNTIME_DIR, which is not set";
        return false;
    } else if (is_set("WAYLAND_DISPLAY")) {
        setenv("SDL_VIDEODRIVER", "wayland", 1);
        display_name = one_line(std::string("Wayland display ") + std::getenv("WAYLAND_DISPLAY"));
        on_wayland = true;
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

// SDL 2 reports a compositor that has gone as a close request, which the demo ignores, and
// draws on. The demo holds a connection of its own to the compositor, over which it never
// says anything: the kernel signals it (SIGIO) when the compositor's end closes, and the
// demo ends then. Nothing is asked of it per frame.
int compositor = -1;
char compositor_lost[256];

void on_compositor_signal(int)
{
    const int interrupted = errno; // what the code it interrupts may be about to read
    char byte = 0;
    const ssize_t got = recv(compositor, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        const ssize_t written = write(STDERR_FILENO, compositor_lost, std::strlen(compositor_lost));
        static_cast<void>(written); // nothing more can be done about it
        _exit(EXIT_FAILURE);
    }
    errno = interrupted;
}

void watch_compositor()
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    if (name[0] != '/' && folder == nullptr) {
        return; // SDL could not have reached it either
    }
    const std::string path = name[0] == '/' ? name : std::string(folder) + "/" + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return; // SDL could not have reached it either
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    compositor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (compositor < 0 || connect(compositor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(compositor);
        compositor = -1;
        return;
    }
    std::snprintf(compositor_lost, sizeof compositor_lost, "ripples: display: lost the connection to the %s\n",
                  display_name.c_str());
    struct sigaction action {};
    action.sa_handler = on_compositor_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGIO, &action, nullptr);
    fcntl(compositor, F_SETOWN, getpid());
    fcntl(compositor, F_SETFL, fcntl(compositor, F_GETFL) | O_ASYNC | O_NONBLOCK);
    on_compositor_signal(SIGIO); // it may have gone already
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

// On Wayland, SDL 2 (through Mesa) hands each frame to the compositor in a file in memory,
// which a file size limit counts; Mesa does not see it fail, and dies writing past its end.
bool room_for_shared_frames(std::string& why)
{
    constexpr rlim_t FRAME_BYTES = GRID_CELLS * sizeof(Pixel);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= FRAME_BYTES) {
        return true;
    }
    why = "the file size limit (ulimit -f) of " + std::to_string(limit.rlim_cur) + " bytes is less than the " +
          std::to_string(FRAME_BYTES) + " that each frame shared with the Wayland compositor takes";
    return false;
}

// SDL 2 has no framebuffer format for a 30-bit X screen's own visual, and falls back to OpenGL
// (Mesa's llvmpipe without a GPU: 105 MB and ten times the CPU). Such a screen also offers
// 32-bit visuals of 8-bit channels, which SDL 2 draws into straight, as on a 24-bit screen,
// opaque. sdl12-compat reports itself as 1.2.50 and later; classic SDL draws 30 bits itself.
void choose_framebuffer_visual()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return; // SDL will say why it cannot open it
    }
    const int screen = DefaultScreen(display);
    XVisualInfo visual{};
    if (DefaultDepth(display, screen) == 30 && XMatchVisualInfo(display, screen, 32, TrueColor, &visual) != 0 &&
        visual.red_mask == RED_MASK && visual.green_mask == GREEN_MASK && visual.blue_mask == BLUE_MASK) {
        setenv("SDL_VIDEO_X11_VISUALID", std::to_string(visual.visualid).c_str(), 0);
    }
    XCloseDisplay(display);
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
    if (on_wayland && !has_decoration_plugin()) {
        setenv("SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR", "0", 0);
    }
    if (on_x11 && !is_set("SDL_VIDEO_X11_VISUALID") && SDL_Linked_Version()->patch >= 50) {
        choose_framebuffer_visual();
    }
    return on_wayland ? room_for_shared_frames(why) : true;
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
    char driver[32];
    if (on_wayland && SDL_VideoDriverName(driver, sizeof driver) != nullptr && std::strcmp(driver, "wayland") == 0) {
        watch_compositor();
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
