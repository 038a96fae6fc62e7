// The event type and the key state as SDL 1.2 itself gives them (the desktops and Windows).

#include "platform.h"

#include <SDL.h>

std::uint8_t event_type_code(const SDL_Event& event)
{
    return event.type;
}

bool escape_held()
{
    return SDL_GetKeyState(nullptr)[SDLK_ESCAPE] != 0;
}

void ignore_events_that_never_quit()
{
    SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
    SDL_EventState(SDL_QUIT, SDL_IGNORE);
}
