// What the Unix desktop's start-up (unix.cpp) asks of its Wayland connection
// (wayland_connection.cpp).
#pragma once

#include "one_line.h"

#include <string>

// Checks the Wayland display the environment names before SDL tries it, where libwayland
// would print a line of its own or fail without a reason: WAYLAND_SOCKET, a descriptor handed
// over, else WAYLAND_DISPLAY (wayland-0 when unset) in XDG_RUNTIME_DIR. Sets name to the
// display in words; false, with the reason, when it cannot be reached.
bool check_wayland_display(std::string& name, std::string& why);

// From now on libwayland's messages are kept, never printed: wayland_message() gives the last.
void keep_wayland_messages();
const char* wayland_message();

// Once SDL 2 has opened its window on Wayland: the loss of SDL 2's own connection ends the
// program with lost_line. Does nothing on any other SDL or display.
void watch_wayland_connection(const std::string& lost_line);
