// The Wayland connection SDL 2 draws on under sdl12-compat: the display the environment names
// is checked before SDL tries it, what libwayland would print is kept off stderr for the demo's
// own line, and the loss of that very connection ends the demo in one line.

#include "unix_display.h"

#include <SDL.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

char wayland_said[256]; // libwayland's last message, as one line

void keep_wayland_message(const char* format, va_list arguments)
{
    char text[sizeof wayland_said];
    std::vsnprintf(text, sizeof text, format, arguments);
    text[std::strcspn(text, "\n")] = '\0';
    std::memcpy(wayland_said, text, sizeof wayland_said);
}

// SDL 2's event and window information, as its ABI has them since 2.0.0: an event starts with
// its 32-bit type, and SDL_SysWMinfo holds the version asked for, the window system, and a
// union of 64 bytes whose Wayland member begins with the wl_display.
constexpr std::uint32_t SDL2_QUIT = 0x100;
constexpr int SDL2_SYSWM_WAYLAND = 6;
struct Sdl2Version {
    std::uint8_t major, minor, patch;
};
struct Sdl2WindowInfo {
    Sdl2Version version;
    int subsystem;
    union {
        void* wayland_display;
        std::uint8_t dummy[64];
    } info;
};
using EventWatch = int (*)(void*, void* event);

void* connection = nullptr;               // SDL 2's wl_display
int (*connection_error)(void*) = nullptr; // libwayland's wl_display_get_error
char connection_lost[sizeof wayland_said + 128];

// SDL 2 reports a failed connection as a close request, which the demo ignores; every close
// request is looked at here as SDL 2 queues it, and one that comes from a failed connection
// ends the demo. Nothing is asked per frame.
int on_sdl2_event(void*, void* event)
{
    std::uint32_t type = 0;
    std::memcpy(&type, event, sizeof type);
    if (type == SDL2_QUIT && connection_error(connection) != 0) {
        const ssize_t written = write(STDERR_FILENO, connection_lost, std::strlen(connection_lost));
        static_cast<void>(written); // nothing more can be done about it
        _exit(EXIT_FAILURE);
    }
    return 1;
}

} // namespace

bool check_wayland_display(std::string& name, std::string& why)
{
    const char* socket = std::getenv("WAYLAND_SOCKET");
    if (socket != nullptr && *socket != '\0') {
        // A compositor that starts its client hands it a connected socket; libwayland takes
        // it before WAYLAND_DISPLAY.
        char* end = nullptr;
        errno = 0;
        const long fd = std::strtol(socket, &end, 10);
        if (errno != 0 || *end != '\0' || fd < 0 || fd > INT_MAX || fcntl(int(fd), F_GETFD) == -1) {
            why = "WAYLAND_SOCKET (" + one_line(socket) + ") is not an open descriptor";
            return false;
        }
        name = "Wayland display handed over on descriptor " + std::to_string(fd);
        return true;
    }
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const std::string shown = display != nullptr && *display != '\0' ? display : "wayland-0";
    name = one_line("Wayland display " + shown);
    std::string path = shown;
    if (shown[0] != '/') {
        const char* folder = std::getenv("XDG_RUNTIME_DIR");
        if (folder == nullptr || *folder == '\0') {
            why = "the " + name + " is in XDG_RUNTIME_DIR, which is not set";
            return false;
        }
        if (folder[0] != '/') {
            why = "XDG_RUNTIME_DIR (" + one_line(folder) + ") is not an absolute path";
            return false;
        }
        path = std::string(folder) + "/" + shown;
    }
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        why = "the " + name + "'s socket path is " + std::to_string(path.size()) + " bytes long, more than the " +
              std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " a socket's path may have";
        return false;
    }
    return true;
}

void keep_wayland_messages()
{
    void* library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_GLOBAL);
    using LogHandler = void (*)(const char*, va_list);
    auto* set_handler = library != nullptr
                            ? reinterpret_cast<void (*)(LogHandler)>(dlsym(library, "wl_log_set_handler_client"))
                            : nullptr;
    if (set_handler != nullptr) {
        set_handler(keep_wayland_message);
    }
}

const char* wayland_message()
{
    return wayland_said;
}

void watch_wayland_connection(const std::string& lost_line)
{
    auto* sdl12_window = reinterpret_cast<void* (*)()>(dlsym(RTLD_DEFAULT, "SDL12COMPAT_GetWindow"));
    void* sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    void* wayland = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (sdl12_window == nullptr || sdl2 == nullptr || wayland == nullptr) {
        return; // not SDL 2 on Wayland
    }
    auto* get_version = reinterpret_cast<void (*)(Sdl2Version*)>(dlsym(sdl2, "SDL_GetVersion"));
    auto* window_info = reinterpret_cast<int (*)(void*, Sdl2WindowInfo*)>(dlsym(sdl2, "SDL_GetWindowWMInfo"));
    auto* add_watch = reinterpret_cast<void (*)(EventWatch, void*)>(dlsym(sdl2, "SDL_AddEventWatch"));
    connection_error = reinterpret_cast<int (*)(void*)>(dlsym(wayland, "wl_display_get_error"));
    void* window = sdl12_window();
    Sdl2WindowInfo info{};
    if (get_version == nullptr || window_info == nullptr || add_watch == nullptr || connection_error == nullptr ||
        window == nullptr) {
        return;
    }
    get_version(&info.version);
    if (window_info(window, &info) == 0 || info.subsystem != SDL2_SYSWM_WAYLAND ||
        info.info.wayland_display == nullptr) {
        return;
    }
    connection = info.info.wayland_display;
    std::snprintf(connection_lost, sizeof connection_lost, "%s\n", lost_line.c_str());
    add_watch(on_sdl2_event, nullptr);
}
