// What the demo needs from the system it runs on, apart from SDL itself. Each platform has
// files of its own that provide these (unix_start.cpp and the files beside it for Linux and
// other Unix desktops, windows.cpp for Windows, web.cpp for a browser), with shared pieces
// where platforms agree: picture_input.cpp opens the picture for its decoder, posix_file.cpp
// reads it through POSIX calls, sdl12_events.cpp reads events as SDL 1.2 gives them,
// decode_sdl_image.cpp gives the decoders SDL_image for what it decodes whole, and
// decoding_process.cpp runs them in a process of their own on Linux (decode_in_program.cpp in
// the program itself elsewhere).
#pragma once

#include "decoders.h"
#include "picture.h"

#include <cstdint>
#include <memory>
#include <string>

struct SDL_Surface;
union SDL_Event;

// Called first thing in main: makes the process safe to start SDL in (standard descriptors,
// signals) and picks the display SDL will open. False, with the reason, when there is none.
bool start_platform(std::string& why);

// Says why the program cannot go on, as one line: on stderr, and on Windows in a message box
// too when there is no stderr to read it on (a program started by a double-click).
void report_failure(const std::string& line);

// The display start_platform picked, in words ("X display :0"), for messages.
const char* chosen_display();

// The last message of the display's own library (libwayland), which it was kept from printing
// on stderr, for the line that says why the display failed; "" where there is none.
const char* display_library_said();

// Called once the window is open: from then on losing the display ends the program with the
// one-line message (SDL may have put a handler of its own in place of the platform's), and
// the screen is ready to be drawn into.
void window_opened(SDL_Surface* screen);

// The picture file to show: the one of that name in the working directory when there is one
// (a broken one included, which is then refused), else the one installed with the program,
// else the name as given, whose absence is then the reason given.
std::string picture_file(const char* name);

// Opens the picture file for its decoder: a regular file of at most LARGEST_PICTURE_FILE
// bytes. nullptr, with the reason, for one that is missing, not a regular file or too large
// (posix_file.cpp; windows.cpp on Windows).
std::unique_ptr<PictureInput> open_picture_input(const char* file_name, std::string& why);

// The decoder of the picture file, with what the platform decodes whole itself
// (picture_input.cpp). nullptr, with the reason, for a file that cannot be opened or is no
// picture the demo reads.
std::unique_ptr<PictureDecoder> open_picture(const char* file_name, std::string& why);

// The picture file, begun as the program starts and finished once the window is open: its
// header read and planned at once, its pixels decoded where the platform contains its decoders
// (decoding_process.cpp on Linux: in a sandboxed process of their own, while the window opens;
// decode_in_program.cpp on Windows and in a browser: in the program itself, when it is
// finished). finish_picture fills
// background from it, fitted, or is false with the reason it cannot be shown, found as it was
// begun or as it was decoded.
void begin_picture(const char* file_name);
bool finish_picture(std::string& why);

// Where a decoder runs while its rows are fitted: in a thread of its own beside the fit where
// the platform has threads (not in a browser, whose page has none without headers a server
// must send).
extern const DecodingThread DECODING_THREAD;

// Both, one after the other.
inline bool load_picture(const char* file_name, std::string& why)
{
    begin_picture(file_name);
    return finish_picture(why);
}

// The SDL 1.2 type code of an event taken from the queue (sdl12_events.cpp where SDL is SDL
// 1.2 itself; a browser's SDL gives SDL 2's codes, which are mapped).
std::uint8_t event_type_code(const SDL_Event& event);

// Whether Escape is held now, by SDL's key state.
bool escape_held();

// Mouse motion and window-close requests can never pass the quit test. Kept out of SDL's
// queue, they neither delay a held Escape's key event nor push it out of a full queue.
void ignore_events_that_never_quit();
