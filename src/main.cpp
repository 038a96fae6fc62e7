// ripples: start-up, the frame loop, quitting and failure messages.

#include "ripples.h"

#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// Set by Ctrl-C or SIGTERM; the loop ends before the next frame.
volatile std::sig_atomic_t stop_signal = 0;

void on_stop_signal(int signal_number)
{
    stop_signal = signal_number;
}

[[noreturn]] void fail(const char* what, const char* why)
{
    std::fprintf(stderr, "ripples: %s: %s\n", what, why);
    std::exit(EXIT_FAILURE);
}

bool escape_held()
{
    return SDL_GetKeyState(nullptr)[SDLK_ESCAPE] != 0;
}

} // namespace

int main(int, char**)
{
    // SDL turns these signals into window-close requests, which the demo ignores; installed
    // first, these handlers are kept by SDL and give the signals their ordinary meaning.
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fail("SDL_Init", SDL_GetError());
    }
    std::atexit(SDL_Quit);

    // 32 bits whatever the display's depth: SDL converts on flip where the display differs.
    SDL_Surface* screen = SDL_SetVideoMode(GRID_WIDTH, GRID_HEIGHT, 32, SDL_DOUBLEBUF);
    if (screen == nullptr) {
        fail("SDL_SetVideoMode", SDL_GetError());
    }
    std::string why;
    if (!prepare_screen(screen, why)) {
        fail("screen", why.c_str());
    }
    if (!load_background("background.jpg", why)) {
        fail("background.jpg", why.c_str());
    }
    reset_water();

    std::int16_t* current = height_b;
    std::int16_t* previous = height_a;
    SDL_Event event{};
    while (stop_signal == 0) {
        const int taken = SDL_PollEvent(&event);
        if (quit_requested(taken, event.type, escape_held)) {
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

    // End as the signal would have ended a program that never caught it.
    SDL_Quit();
    std::signal(stop_signal, SIG_DFL);
    std::raise(stop_signal);
    return EXIT_FAILURE;
}
