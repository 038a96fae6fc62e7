// Counts how often a window is drawn, from outside it: the X server's damage reports, one a
// frame for a program that redraws its whole window each frame. For frame rates of programs
// nothing can be preloaded into (the Windows program under Wine). Prints frames per second.
// Usage: count_damage WINDOW_ID SECONDS (with DISPLAY set).

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: count_damage WINDOW_ID SECONDS\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    int event_base = 0, error_base = 0;
    if (display == nullptr || !XDamageQueryExtension(display, &event_base, &error_base)) {
        std::fprintf(stderr, "count_damage: no display with the DAMAGE extension\n");
        return 1;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    // One report each time the window goes from undamaged to damaged; acknowledged at once.
    const Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);
    const auto seconds = std::chrono::duration<double>(std::atof(argv[2]));
    const auto start = std::chrono::steady_clock::now();
    long frames = 0;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    while (std::chrono::steady_clock::now() - start < seconds) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == event_base + XDamageNotify) {
                ++frames;
                XDamageSubtract(display, damage, None, None);
            }
        }
        poll(&connection, 1, 5);
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.1f frames/s\n", static_cast<double>(frames) / elapsed);
    XCloseDisplay(display);
    return 0;
}
