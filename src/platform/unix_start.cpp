// The Unix desktop's start (Linux first): the process made safe to start SDL in (standard
// descriptors, signals, what SDL 2 and Mesa draw with), then its display set up.

#include "platform.h"
#include "unix_display.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

const DecodingThread DECODING_THREAD = DecodingThread::beside_the_fit;

namespace {

// A descriptor 0-2 closed at start would be taken by the next file opened, the X connection
// among them, and the one-line message meant for stderr would go into the X protocol stream.
void open_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) != fd) {
            _exit(EXIT_FAILURE); // nowhere to say anything
        }
    }
}

// SDL turns SIGINT and SIGTERM into window-close requests, which the demo ignores; a handler
// installed before SDL_Init is kept by SDL. This one gives the signal its ordinary meaning at
// once, so it ends the program even while SDL waits on a stopped or silent display.
void end_by_signal(int signal_number)
{
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

} // namespace

bool start_platform(std::string& why)
{
    open_standard_descriptors();
    std::signal(SIGINT, end_by_signal);
    std::signal(SIGTERM, end_by_signal);
    // A write to a display that has gone fails and is reported, rather than killing silently.
    std::signal(SIGPIPE, SIG_IGN);
    // Likewise growing past a file size limit: the demo writes no files, but SDL 2 and Mesa
    // share pictures with a compositor through files in memory, which the limit counts.
    std::signal(SIGXFSZ, SIG_IGN);
    // Under sdl12-compat, SDL 2 shows the window through an OpenGL renderer, which on Mesa's
    // software GL costs a thread per core, a hundred megabytes and several times the CPU. The
    // demo draws every pixel itself, so SDL 2's software path does the same job for a copy.
    // Classic SDL never reads these; a user's own setting wins.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "software", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    // Where SDL 2 has no framebuffer of its own (Wayland, a 30-bit X screen) it still shows the
    // window through OpenGL, which without a GPU is Mesa's llvmpipe: in one thread rather than
    // one a core, so it neither costs a core's worth of threads nor hangs when it may not start
    // them, and without its shader cache, so the demo writes no files.
    setenv("LP_NUM_THREADS", "0", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    return set_up_display(why);
}

void report_failure(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}
