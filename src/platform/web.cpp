// A browser, through emscripten's own SDL 1.2 and SDL_image: the page's picture, decoded by
// the browser; events in SDL 1.2's codes; the canvas's pixels; and what the page is told.

#include "picture_input.h"
#include "platform.h"
#include "through_platform.h"

#include <SDL.h>
#include <SDL_image.h>
#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <unistd.h>
#include <utility>

// emscripten has SDL 1.2's key state, but its headers declare only SDL 2's name for it.
extern "C" Uint8* SDL_GetKeyState(int* keys);

const DecodingThread DECODING_THREAD = DecodingThread::the_callers;

namespace {

// Where the page puts a visitor's own picture to be checked, and the folder it puts it in,
// under the visitor's own file name, for the start it was kept for (web/shell.html).
constexpr const char* PICTURE_TO_CHECK = "/picture-to-check";
constexpr const char* VISITORS_FOLDER = "/visitor";

// How emscripten's SDL moves pixels between the heap and the canvas on SDL_LockSurface and
// SDL_UnlockSurface. Reading a surface (the picture, and the screen once, which starts as
// black as a desktop's) copies the canvas into the heap. For frames nothing is read back, as
// every pixel drawn is written again, and alpha is not filled in for every pixel by script,
// as the demo writes its pixels opaque itself.
void copy_canvas_on_lock()
{
    EM_ASM({
        SDL.defaults.copyOnLock = true;
        SDL.defaults.discardOnLock = false;
        SDL.defaults.opaqueFrontBuffer = true;
    });
}

void keep_heap_on_lock()
{
    EM_ASM({
        SDL.defaults.copyOnLock = false;
        SDL.defaults.discardOnLock = true;
        SDL.defaults.opaqueFrontBuffer = false;
    });
}

} // namespace

bool start_platform(std::string&)
{
    copy_canvas_on_lock();
    return true;
}

void report_failure(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    EM_ASM({ Module.ripplesFailed&& Module.ripplesFailed(UTF8ToString($0)); }, line.c_str());
}

const char* chosen_display()
{
    return "browser's canvas";
}

const char* display_library_said()
{
    return ""; // SDL talks to the system itself
}

void window_opened(SDL_Surface* screen)
{
    // The screen's heap copy is made now, from the empty canvas: black, never written again
    // where the demo does not draw. From then on nothing is read back but a picture the
    // browser decodes.
    SDL_LockSurface(screen);
    SDL_UnlockSurface(screen);
    keep_heap_on_lock();
}

// The page's picture is packed into the browser's file system at the top, where the demo
// starts. A visitor's own picture, when the page was started again on one, is alone in a
// folder of its own under the visitor's file name, which the demo then starts in: every line
// names the file as the visitor knows it.
std::string picture_file(const char* name)
{
    DIR* folder = opendir(VISITORS_FOLDER);
    if (folder == nullptr) {
        return name;
    }
    std::string visitors;
    while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            visitors = entry->d_name;
        }
    }
    closedir(folder);
    return !visitors.empty() && chdir(VISITORS_FOLDER) == 0 ? visitors : name;
}

// Asked by the page before it reads a visitor's file: the one-line reason a file of that many
// bytes is refused, or nothing.
extern "C" EMSCRIPTEN_KEEPALIVE const char* ripples_file_size_refusal(double size)
{
    static std::string why;
    why.clear();
    small_enough_to_read(static_cast<long long>(size), LARGEST_PICTURE_FILE, why);
    return why.c_str();
}

namespace {

// The file the demo has opened, which the browser has decoded beforehand under its name.
std::string opened_file;

// Only a picture the page decoded beforehand under its name decodes (the page's own, and a
// visitor's, which the page may have shrunk first), turned upright by its EXIF orientation
// already. IMG_Load reads its pixels into the heap, the one time any are read back; frames
// never are.
SDL_Surface* decode_in_browser(PictureInput&, const char* format, std::string& why)
{
    copy_canvas_on_lock(); // IMG_Load reads the decoded picture from its canvas by a lock
    SDL_Surface* image = IMG_Load(opened_file.c_str());
    keep_heap_on_lock();
    if (image == nullptr) {
        why = std::string("the browser cannot decode the ") + format + " picture";
    }
    return image;
}

} // namespace

// The browser's decoder of the file of that name, which it decoded beforehand.
PlatformDecoder platform_decoder(const char* file_name)
{
    opened_file = file_name;
    return PlatformDecoder{decode_in_browser, StoredPicture::Holding::in_browser, false};
}

namespace {

// The first bytes of a visitor's file, standing for the whole of it: its size is the file's,
// and a read that wants bytes past them is noted, as a refusal may then be for want of them.
class FirstBytes final : public PictureInput {
  public:
    FirstBytes(std::unique_ptr<PictureInput> held, std::int64_t file_size, bool& wanted_more)
        : held_(std::move(held)), file_size_(file_size), wanted_more_(wanted_more)
    {
    }

    std::size_t read(unsigned char* into, std::size_t most) override
    {
        const std::size_t got = held_->read(into, most);
        error = held_->error;
        if (got < most && error.empty() && held_->position() < file_size_) {
            wanted_more_ = true;
        }
        return got;
    }

    bool seek_to(std::int64_t position) override
    {
        const bool done = held_->seek_to(position);
        error = held_->error;
        return done;
    }

    std::int64_t position() const override { return held_->position(); }
    std::int64_t size() const override { return file_size_; }

  private:
    std::unique_ptr<PictureInput> held_;
    std::int64_t file_size_;
    bool& wanted_more_;
};

bool check_wanted_more = false;
bool check_for_worker = false;

} // namespace

// Asked by the page before it starts the demo again on a visitor's picture, which it has put
// at PICTURE_TO_CHECK, whole or its first bytes, of a file of file_size bytes: the one-line
// reason the demo would refuse it (as the desktop says it, less the file's name), or nothing
// when it would be shown.
extern "C" EMSCRIPTEN_KEEPALIVE const char* ripples_picture_refusal(double file_size)
{
    static std::string why;
    why.clear();
    check_wanted_more = false;
    std::unique_ptr<PictureInput> input = open_picture_input(PICTURE_TO_CHECK, why);
    if (input == nullptr) {
        return why.c_str();
    }
    auto first_bytes =
        std::make_unique<FirstBytes>(std::move(input), static_cast<std::int64_t>(file_size), check_wanted_more);
    StoredPicture picture;
    PicturePlan plan;
    std::unique_ptr<PictureDecoder> decoder =
        decoder_for(std::move(first_bytes), platform_decoder(PICTURE_TO_CHECK), why);
    if (decoder != nullptr && decoder->read_header(picture, why)) {
        plan_picture(picture, plan, why);
    }
    check_for_worker = why == FOR_THE_WORKER;
    if (check_for_worker) {
        why.clear();
    }
    return why.c_str();
}

// Whether the last check found a TIFF or a HEIC, which the page then has its worker decode
// (web_worker.cpp), the desktop's plan, limits and fit with them: the check said nothing of it.
extern "C" EMSCRIPTEN_KEEPALIVE int ripples_check_for_worker()
{
    return check_for_worker ? 1 : 0;
}

// Whether the last check read past the bytes it was given: its refusal stands only if not.
extern "C" EMSCRIPTEN_KEEPALIVE int ripples_check_wanted_more()
{
    return check_wanted_more ? 1 : 0;
}

// emscripten's SDL gives SDL 2's type codes; the quit test reads SDL 1.2's. Events with no
// SDL 1.2 counterpart (text input, touches) map to 0, which never passes the test.
std::uint8_t event_type_code(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_WINDOWEVENT:
        return 1; // focus, as SDL_ACTIVEEVENT
    case SDL_KEYDOWN:
        return 2;
    case SDL_KEYUP:
        return 3;
    case SDL_MOUSEMOTION:
        return 4;
    case SDL_MOUSEBUTTONDOWN:
        return 5;
    case SDL_MOUSEWHEEL:
        return 5; // SDL 1.2 gives the wheel as buttons 4 and 5
    case SDL_MOUSEBUTTONUP:
        return 6;
    case SDL_JOYAXISMOTION:
        return 7;
    case SDL_JOYBUTTONDOWN:
        return 10;
    case SDL_JOYBUTTONUP:
        return 11;
    case SDL_QUIT:
        return 12;
    default:
        return 0;
    }
}

bool escape_held()
{
    return SDL_GetKeyState(nullptr)[SDLK_ESCAPE] != 0;
}

// emscripten's SDL has no SDL_EventState: mouse motion is stopped on its way to SDL's own
// listeners instead. A close request is the page being left, which ends everything anyway:
// SDL's listener for the page's unload goes, as a page that listens for it is never kept for
// the browser's back and forward buttons.
void ignore_events_that_never_quit()
{
    EM_ASM({
        window.addEventListener(
            'mousemove', function(event) { event.stopImmediatePropagation(); }, true);
        window.removeEventListener('unload', SDL.receiveEvent);
    });
}
