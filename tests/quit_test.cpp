// The quit test: which event types end the demo while Escape is held, and when the key
// state is read.

#include "quit.h"

#include <gtest/gtest.h>

namespace {

// SDL 1.2's event type codes, which the quit test reads on every platform (a browser's SDL 2
// codes are mapped to these first).
constexpr std::uint8_t ACTIVE_EVENT = 1, KEY_DOWN = 2, KEY_UP = 3, MOUSE_MOTION = 4, MOUSE_BUTTON_DOWN = 5,
                       MOUSE_BUTTON_UP = 6, JOYSTICK_AXIS = 7, QUIT = 12, VIDEO_RESIZE = 16;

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
        {1, ACTIVE_EVENT, true, true, "window activation"},
        {1, KEY_DOWN, true, true, "key down"},
        {1, KEY_UP, true, true, "key up"},
        {1, MOUSE_BUTTON_DOWN, true, true, "mouse button down"},
        {1, MOUSE_BUTTON_UP, true, true, "mouse button up"},
        {1, JOYSTICK_AXIS, true, true, "joystick axis"},
        {1, MOUSE_MOTION, true, false, "mouse motion does not pass the mask"},
        {1, QUIT, true, false, "a window-close request is ignored"},
        {1, VIDEO_RESIZE, true, false, "resize does not pass the mask"},
        {1, KEY_DOWN, false, false, "Escape not held"},
        {1, ACTIVE_EVENT, false, false, "Escape not held"},
        {0, KEY_DOWN, true, false, "no event taken: the stale type is not looked at"},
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
