// ripples: water ripples over a still picture.
// The one shared header: the grid and the pixel word (grid.h), the shared arrays and the
// functions that the driver, the tests and the benchmark call.
#pragma once

#include "grid.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Surface;

// ---- Shared arrays (static storage, live for the whole run) ---------------------------
// The two height buffers of the water; the driver gives them the roles current and previous.
// Drops always land in height_b.
extern std::int16_t height_a[GRID_CELLS];
extern std::int16_t height_b[GRID_CELLS];

// The picture under the water, written once by load_background, read by every frame.
extern Pixel background[GRID_CELLS];

// ---- The water (water.cpp) ------------------------------------------------------------
// Flat water in both buffers, the first drop height next, the random source at its fixed
// start: the state in which every run begins.
void reset_water();

// The random source: 0 to 32767, the same sequence on every run and every machine.
int random_value();

// The cell that random value r points at, and whether a drop may land there (rows 10 to
// 289, columns 10 to 490).
int drop_cell(int r);
bool drop_cell_allowed(int cell);

// Sets one allowed cell of height_b to the next of the four drop heights.
void add_random_drop();

// Advances the water one frame: the new field is computed from current and written over
// previous, whose interior it replaces. The two-cell edge is never written.
void step_water(const std::int16_t* current, std::int16_t* previous);

// ---- The picture (picture.cpp) --------------------------------------------------------
// Fills background from a decoded image of any size, in any layout SDL can convert, turned
// upright by orientation and fitted to the window (fit.cpp). On failure returns false with
// the reason in why; background is then left as it was.
bool set_background(SDL_Surface* image, int orientation, std::string& why);

// What a picture file's header declares, read before decoding (picture_header.cpp).
struct PictureHeader {
    const char* format;         // "JPEG", "PNG", "GIF" or "BMP"
    std::int64_t width, height; // as stored, whatever they are (a PNG's up to 2^32 - 1)
    int components;             // colour components of a JPEG: 1 grey, 3 colour, 4 CMYK; else 0
    int orientation;            // a JPEG's EXIF orientation, 1 to 8; 1 (as stored) where there is none
};

// Reads the header of a whole file in memory. False, with the reason, for anything that is
// not a JPEG, PNG, GIF or BMP whose size can be read.
bool read_picture_header(const unsigned char* bytes, std::size_t size, PictureHeader& header, std::string& why);

// A picture that is decoded whole before it is fitted (on a desktop, all but the JPEGs larger
// than the window, which are decoded row by row) may have at most a 4K screen's pixels: with
// 3 or 4 bytes a pixel decoded beside the file itself, an uncompressed BMP of that size takes
// about 60 MB at its peak.
constexpr long long LARGEST_WHOLE_PICTURE = 3840 * 2160;

// True for a picture of at most largest pixels; else false with the reason, which gives its
// size and the limit.
bool small_enough_to_decode_whole(const PictureHeader& header, long long largest, std::string& why);

// Room for a 100-megapixel JPEG at the highest quality, metadata and all.
constexpr std::size_t LARGEST_PICTURE_FILE = std::size_t(128) << 20;

// True for a file of at most largest bytes; else false with the reason, which gives both.
bool small_enough_to_read(long long file_size, std::size_t largest, std::string& why);

// Reads a picture file whole and its header, and refuses what no decoder is given: a file
// that is missing, not a regular file or too large, no picture, no pixels, CMYK. False, with
// the reason, then.
bool read_picture(const char* file_name, std::vector<unsigned char>& bytes, PictureHeader& header, std::string& why);

// Decodes the picture file and fills background from it, fitted. A file that is missing, not
// a regular file, undecodable or too large is refused with the reason in why.
bool load_background(const char* file_name, std::string& why);

// ---- Fitting a picture to the window (fit.cpp) -----------------------------------------
// A picture of any size fills the window as a wallpaper's "zoom" does: turned upright by its
// EXIF orientation, scaled by the one factor that covers 500 x 300, and the overflow cut evenly
// from both sides (an odd pixel from the right or the bottom). Reducing averages every source
// pixel an output pixel covers, by the share it covers; enlarging interpolates between the two
// nearest. Values are averaged as stored, in integers. A 500 x 300 picture stored upright is
// copied as it is.

// Whether a picture of this stored size is reduced to fit: upright, it is larger than the
// window both ways.
bool fit_reduces(int width, int height, int orientation);

// The largest of 1, 2, 4 and 8 that a JPEG decoder may first shrink the picture by, each side
// rounded up, and still cover the window.
int largest_reduction(int width, int height, int orientation);

// One stored axis of a fit: source pixels along it, the whole picture's length along it once
// scaled, the scaled pixels cut from its start, and the window's pixels along it.
struct FitAxis {
    int source;
    std::int64_t scaled, crop;
    int out;
};

// For each output pixel along an axis, the source pixels it reads and their weights, which add
// up to total for every output pixel.
struct FitTaps {
    struct Tap {
        int source;
        std::uint32_t weight;
    };
    explicit FitTaps(const FitAxis& axis);
    std::size_t outputs() const { return start.size() - 1; }
    const Tap* begin(std::size_t i) const { return taps.data() + start[i]; } // output pixel i's taps
    const Tap* end(std::size_t i) const { return taps.data() + start[i + 1]; }
    std::vector<std::size_t> start;
    std::vector<Tap> taps;
    std::uint64_t total = 1;
};

// Fills background from a picture given row by row as stored, top row first, as a decoder
// gives them: background is written whole once the last row has come, and not at all before,
// so a decode that fails part-way leaves it as it was. Holds a few megabytes of sums.
class PictureFit {
  public:
    PictureFit(int width, int height, int orientation);
    void add_row(const Pixel* row); // width pixel words

  private:
    void fit_row(const Pixel* row);
    void sum_across(const Pixel* row);
    void write_row(std::size_t j);

    int height_;
    int orientation_;
    FitTaps across_, down_;
    bool copied_;                         // 500 x 300 and upright: rows are copied
    int next_row_ = 0;                    // the next source row
    std::size_t first_open_ = 0;          // the first output row not yet written
    std::vector<std::uint64_t> row_sums_; // one source row's sums, three channels an output pixel
    std::vector<std::uint64_t> sums_;     // every output pixel's sums so far, stored order
    std::vector<Pixel> fitted_;           // the window's pixels, upright, until the last row
};

// Draws the water over the background into plain memory (picture.cpp): rows 1-298, columns
// 1-498, each pixel's channels moved by its cell's height minus the height of the cell to its
// right and held within 0 to 254; rows start pitch bytes apart. The border is untouched.
void shade_frame(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch);

// ---- The screen (screen.cpp) ---------------------------------------------------------
// Checks the surface SDL gave (500 x 300, 4 bytes a pixel) and decides once how frames are
// written into it: straight as pixel words where its layout is theirs, else through its own
// channel masks (10-bit channels on a 30-bit display, say). False, with the reason, otherwise.
bool prepare_screen(const SDL_Surface* screen, std::string& why);

// Draws the shaded frame of the field into the screen, locking it where SDL asks for that.
void render_frame(SDL_Surface* screen, const std::int16_t* field);

// ---- Messages (one_line.cpp) ----------------------------------------------------------
// The text with every control character written as an escape (a newline as \n, others as
// \xNN), so a message built from it stays one line.
std::string one_line(std::string_view text);

// ---- The quit test (quit.cpp) ---------------------------------------------------------
// True when the one event of a frame ends the demo: an event was taken, its type code has
// bit 0 or 1 set, and Escape is held. escape_held is asked only when the first two hold.
// A window-close request (type 12) does not pass the mask, so it is taken and ignored.
bool quit_requested(int events_taken, std::uint8_t event_type, bool (*escape_held)());
