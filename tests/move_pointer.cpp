// Moves the pointer to and fro inside a window, as a hand on a mouse does, through XTest: real
// motion events from the server, at a steady rate, until killed or the time runs out.
// Usage: move_pointer WINDOW_ID MOTIONS_PER_SECOND SECONDS (with DISPLAY set).

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: move_pointer WINDOW_ID MOTIONS_PER_SECOND SECONDS\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "move_pointer: cannot open the display\n");
        return 1;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const long rate = std::strtol(argv[2], nullptr, 10);
    const long motions = rate * std::strtol(argv[3], nullptr, 10);
    int left = 0, top = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &left, &top, &child);
    const timespec pause{0, 1000000000L / rate};
    for (long i = 0; i < motions; ++i) {
        // A sweep over the middle of the window, 100 pixels each way.
        const int offset = static_cast<int>(i % 200 < 100 ? i % 200 : 200 - i % 200);
        XTestFakeMotionEvent(display, -1, left + 200 + offset, top + 150, CurrentTime);
        XFlush(display);
        nanosleep(&pause, nullptr);
    }
    XCloseDisplay(display);
    return 0;
}
