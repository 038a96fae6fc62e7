// The quit test that every frame starts with.

#include "quit.h"

// Bits 0 and 1 of the event type: set for window activation, key and mouse-button events,
// clear for mouse motion, window-close requests and resizes.
constexpr std::uint8_t QUIT_EVENT_MASK = 3;

bool quit_requested(int events_taken, std::uint8_t event_type, bool (*escape_held)())
{
    return events_taken > 0 && (event_type & QUIT_EVENT_MASK) != 0 && escape_held();
}
