// The yardstick for the demo's CPU use in a real window: the same window, event poll, flip
// and 10 ms pause, and nothing drawn. Hold Escape to quit.

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

int main(int, char**)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "flip_only: SDL_Init: %s\n", SDL_GetError());
        return EXIT_FAILURE;
    }
    std::atexit(SDL_Quit);
    SDL_Surface* screen = SDL_SetVideoMode(500, 300, 32, SDL_DOUBLEBUF);
    if (screen == nullptr) {
        std::fprintf(stderr, "flip_only: SDL_SetVideoMode: %s\n", SDL_GetError());
        return EXIT_FAILURE;
    }
    SDL_Event event{};
    for (;;) {
        if (SDL_PollEvent(&event) > 0 && (event.type & 3) != 0 && SDL_GetKeyState(nullptr)[SDLK_ESCAPE] != 0) {
            return 0;
        }
        SDL_Flip(screen);
        SDL_Delay(10);
    }
}
