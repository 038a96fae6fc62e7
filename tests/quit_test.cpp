// The quit test: which event types end the demo while Escape is held, and when the key
// state is read.

#include "ripples.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

bool escape_down = false;
int key_state_reads = 0;

bool escape_held()
{
    ++key_state_reads;
    return escape_down;
}

TEST(QuitTest, EventTypesWithEscapeHeldOrNot)
{
    struct Case {
        int taken;
        std::uint8_t type;
        bool escape, quits;
        const char* what;
    } cases[] = {
        {1, SDL_ACTIVEEVENT, true, true, "window activation"},
        {1, SDL_KEYDOWN, true, true, "key down"},
        {1, SDL_KEYUP, true, true, "key up"},
        {1, SDL_MOUSEBUTTONDOWN, true, true, "mouse button down"},
        {1, SDL_MOUSEBUTTONUP, true, true, "mouse button up"},
        {1, SDL_JOYAXISMOTION, true, true, "joystick axis"},
        {1, SDL_MOUSEMOTION, true, false, "mouse motion does not pass the mask"},
        {1, SDL_QUIT, true, false, "a window-close request is ignored"},
        {1, SDL_VIDEORESIZE, true, false, "resize does not pass the mask"},
        {1, SDL_KEYDOWN, false, false, "Escape not held"},
        {1, SDL_ACTIVEEVENT, false, false, "Escape not held"},
        {0, SDL_KEYDOWN, true, false, "no event taken: the stale type is not looked at"},
    };
    for (const auto& c : cases) {
        escape_down = c.escape;
        key_state_reads = 0;
        EXPECT_EQ(quit_requested(c.taken, c.type, escape_held), c.quits) << c.what;
        const bool reads_expected = c.taken > 0 && (c.type & 3) != 0;
        EXPECT_EQ(key_state_reads, reads_expected ? 1 : 0)
            << c.what << ": key state read only after an event of a passing type";
    }
}

} // namespace
