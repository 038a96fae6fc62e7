// The quit test, asked once a frame of the one event the frame took.
#pragma once

#include <cstdint>

// True when the one event of a frame ends the demo: an event was taken, its type code has
// bit 0 or 1 set, and Escape is held. escape_held is asked only when the first two hold.
// A window-close request (type 12) does not pass the mask, so it is taken and ignored.
bool quit_requested(int events_taken, std::uint8_t event_type, bool (*escape_held)());
