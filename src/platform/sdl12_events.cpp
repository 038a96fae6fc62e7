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
