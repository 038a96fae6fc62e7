// The quit test: which event types end the demo while Escape is held, and when the key
// state is read.

#include "quit.h"

#include <gtest/gtest.h>

namespace {

// SDL 1.2's event type codes, which the quit test reads on every platform (a browser's SDL 2
// codes are mapped to these first).
constexpr std::uint8_t ACTIVE_EVENT = 1, KEY_DOWN = 2, KEY_UP = 3, MOUSE_MOTION = 4, MOUSE_BUTTON_DOWN = 5,
                       MOUSE_BUTTON_UP = 6, JOYSTICK_AXIS = 7, JOYSTICK_BALL = 8, QUIT = 12, VIDEO_RESIZE = 16;

bool escape_down = false;
int key_state_reads = 0;

bool escape_held()
{
    ++key_state_reads;
    return escape_down;
}

TEST(QuitTest, EventTypesWithEscapeHeldOrNot)
{
    // reads: how often the key state is read, only after an event of a passing type.
    struct Case {
        int taken;
        std::uint8_t type;
        bool escape, quits;
        int reads;
        const char* what;
    } cases[] = {
        {1, ACTIVE_EVENT, true, true, 1, "window activation"},
        {1, KEY_DOWN, true, true, 1, "key down"},
        {1, KEY_UP, true, true, 1, "key up"},
        {1, MOUSE_BUTTON_DOWN, true, true, 1, "mouse button down"},
        {1, MOUSE_BUTTON_UP, true, true, 1, "mouse button up"},
        {1, JOYSTICK_AXIS, true, true, 1, "joystick axis"},
        {1, MOUSE_MOTION, true, false, 0, "mouse motion does not pass the mask"},
        {1, JOYSTICK_BALL, true, false, 0, "joystick ball motion does not pass the mask"},
        {1, QUIT, true, false, 0, "a window-close request is ignored"},
        {1, VIDEO_RESIZE, true, false, 0, "resize does not pass the mask"},
        {1, 0, true, false, 0, "no type at all"},
        {1, KEY_DOWN, false, false, 1, "Escape not held"},
        {1, ACTIVE_EVENT, false, false, 1, "Escape not held"},
        {0, KEY_DOWN, true, false, 0, "no event taken: the stale type is not looked at"},
        {0, MOUSE_MOTION, true, false, 0, "no event taken"},
    };
    for (const auto& c : cases) {
        escape_down = c.escape;
        key_state_reads = 0;
        EXPECT_EQ(quit_requested(c.taken, c.type, escape_held), c.quits) << c.what;
        EXPECT_EQ(key_state_reads, c.reads) << c.what << ": the key state read " << key_state_reads << " times";
    }
}

} // namespace
