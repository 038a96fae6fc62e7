// The X display, tried once before SDL tries it: refused, it is said why in one line; on a
// 30-bit screen, the visual SDL 2 can draw into straight is chosen for it.

#include "address_space.h"
#include "grid.h"
#include "unix_display.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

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

// Xlib aborts the program when memory runs out while it reads the server's first replies. An
// address space limit (ulimit -v) that leaves too little for them is said in one line first.
bool room_to_open_display(const std::string& display_name, std::string& why)
{
    constexpr rlim_t NEEDED = rlim_t(1) << 20;
    rlimit limit{};
    const std::int64_t pages_used = address_space_now();
    if (pages_used == 0 || getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return true;
    }
    const auto used = rlim_t(pages_used);
    const rlim_t left = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
    if (left >= NEEDED) {
        return true;
    }
    why = "cannot open the " + display_name + ": the address space limit (ulimit -v) leaves " +
          std::to_string(left >> 10) + " KB, less than the " + std::to_string(NEEDED >> 10) + " KB that needs";
    return false;
}

} // namespace

Display* probe_x_display(const std::string& display_name, std::string& why)
{
    if (!room_to_open_display(display_name, why)) {
        return nullptr;
    }
    std::string said;
    Display* display = open_display_quietly(said);
    if (display == nullptr) {
        why = "cannot open the " + display_name + ": " +
              (said.empty() ? std::string("no X server answers there") : one_line(said));
        return nullptr;
    }
    if (!is_set("SDL_VIDEO_X11_VISUALID") && SDL_Linked_Version()->patch >= 50) {
        choose_framebuffer_visual(display);
    }
    return display;
}
