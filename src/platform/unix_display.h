// What the Unix desktop's files share: its start (unix_start.cpp) sets up the display
// (unix_display.cpp), which probes an X display (x11_display.cpp) or checks and watches a
// Wayland connection (wayland_connection.cpp).
#pragma once

#include "one_line.h"

#include <cstdlib>
#include <string>

typedef struct _XDisplay Display;

// Whether the environment variable is set to something.
inline bool is_set(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Picks the display SDL will open, the one the session names unless the user chose a driver,
// and checks it before SDL does. False, with the reason, when there is none or it refuses.
bool set_up_display(std::string& why);

// Opens the X display once before SDL does, quietly, so a refusal comes as one line naming
// display_name; on a 30-bit screen, chooses the visual SDL 2 can draw into straight. nullptr,
// with the reason, where it cannot be opened.
Display* probe_x_display(const std::string& display_name, std::string& why);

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
