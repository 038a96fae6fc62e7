// The browser's events in SDL 1.2's codes: emscripten's SDL gives SDL 2's, which the quit
// test would otherwise read truncated to their low byte (a key down, 0x300, as 0).

#include "platform.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

TEST(WebEvents, SdlTwoCodesMapToSdlOnePointTwo)
{
    const struct {
        Uint32 type;
        std::uint8_t code;
    } cases[] = {
        {SDL_WINDOWEVENT, 1},   {SDL_KEYDOWN, 2},    {SDL_KEYUP, 3}, {SDL_MOUSEMOTION, 4}, {SDL_MOUSEBUTTONDOWN, 5},
        {SDL_MOUSEBUTTONUP, 6}, {SDL_MOUSEWHEEL, 5}, {SDL_QUIT, 12}, {SDL_TEXTINPUT, 0},   {SDL_FINGERDOWN, 0},
    };
    for (const auto& c : cases) {
        SDL_Event event{};
        event.type = c.type;
        EXPECT_EQ(event_type_code(event), c.code) << "type " << std::hex << c.type;
    }
}

} // namespace
