// ripples: start-up, the frame loop, quitting and failure messages.

#include "one_line.h"
#include "platform.h"
#include "quit.h"
#include "ripples.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

namespace {

[[noreturn]] void fail(const char* what, const std::string& why)
{
    try {
        report_failure(one_line(std::string("ripples: ") + what + ": " + why));
    } catch (const std::bad_alloc&) {
        std::fputs("ripples: memory: out of memory\n", stderr); // no room for the line itself
    }
    std::exit(EXIT_FAILURE);
}

// What the display's own library said, which it was kept from printing, for the same line.
std::string library_said()
{
    const std::string said = display_library_said();
    return said.empty() ? said : " (" + said + ")";
}

void start_up(SDL_Surface*& screen)
{
    std::string why;
    if (!start_platform(why)) {
        fail("display", why);
    }
    // Decoded while the window opens; what is wrong with it is said once the window is open.
    const std::string picture = picture_file("background.jpg");
    begin_picture(picture.c_str());
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fail("display", std::string("cannot open the ") + chosen_display() + ": " + SDL_GetError() + library_said());
    }
    std::atexit(SDL_Quit);

    // 32 bits whatever the display's depth: SDL converts on flip where the display differs.
    screen = SDL_SetVideoMode(GRID_WIDTH, GRID_HEIGHT, 32, SDL_DOUBLEBUF);
    if (screen == nullptr) {
        fail("display",
             std::string("cannot open a window on the ") + chosen_display() + ": " + SDL_GetError() + library_said());
    }
    window_opened(screen);
    if (!prepare_screen(screen, why)) {
        fail("screen", why);
    }
    ignore_events_that_never_quit();
    if (!finish_picture(why)) {
        fail(picture.c_str(), why);
    }
    reset_water();
}

} // namespace

int main(int, char**)
{
    SDL_Surface* screen = nullptr;
    try {
        start_up(screen);
    } catch (const std::bad_alloc&) {
        fail("memory", "out of memory"); // short enough to need no memory of its own
    }

    std::int16_t* current = height_b;
    std::int16_t* previous = height_a;
    SDL_Event event{};
    for (;;) {
        const int taken = SDL_PollEvent(&event);
        if (quit_requested(taken, event_type_code(event), escape_held)) {
            return 0;
        }
        if (random_value() % 3 == 1) {
            add_random_drop();
        }
        step_water(current, previous);
        render_frame(screen, previous);
        std::swap(current, previous);
        SDL_Flip(screen);
        SDL_Delay(10);
    }
}
