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

// ---- The picture's road (picture.cpp, picture_plan.cpp) ----------------------------------
// A picture goes one way: the platform opens the file, the decoder of its format reads the
// header, the core plans from what it read (the limits, the orientation, the reduction), the
// decoder gives rows, the fit takes them, and background is written once the last has come.

// What a decoder read in a picture's header: everything the plan is made from.
struct StoredPicture {
    const char* format = "";            // "JPEG", "PNG", "GIF", "BMP", "WebP", "TIFF"...
    std::int64_t width = 0, height = 0; // as stored, whatever they are
    int orientation = 1;                // EXIF's 1 to 8, how it is stored: a JPEG's Exif block, 4 for a
                                        // BMP stored bottom row first; anything else is taken as 1
    bool shrinks = false;               // the decoder can shrink it by 2, 4 or 8 as it decodes (JPEG, WebP)
    enum class Holding {
        rows,       // given row by row as it is decoded
        whole,      // decoded whole before its first row (interlaced PNG and GIF), here
        in_browser, // decoded whole by a browser, which holds it in its own memory
        planes,     // decoded whole by a video codec's library (HEIC, AVIF), as Y, Cb and Cr planes
    } holding = Holding::rows;
    std::int64_t coefficient_bytes = 0; // what a progressive JPEG holds until its last scan
    const char* larger_if = nullptr;    // how it could be saved to be decoded row by row, where
                                        // it is held whole: "saved without interlacing"
};

// What the core decided.
struct PicturePlan {
    int reduction = 1;      // each side shrunk by this as it is decoded, rounded up
    bool as_stored = false; // 500 x 300 and upright: the pixels are the window's as they are
};

// A decoder of one format on one open file.
class PictureDecoder {
  public:
    virtual ~PictureDecoder() = default;
    // Reads the header; false, with the reason, for a file it cannot read as its format.
    virtual bool read_header(StoredPicture& picture, std::string& why) = 0;
    // Starts decoding as planned; rows are then width pixels, height of them, as stored.
    virtual bool start(const PicturePlan& plan, int& width, int& height, std::string& why) = 0;
    // The next row, as 0x00RRGGBB words; nullptr, with the reason, when it cannot be had.
    virtual const Pixel* read_row(std::string& why) = 0;
};

// The limits, all of them: a side of a picture given row by row, the pixels of one decoded
// whole here (3 or 4 bytes a pixel: about 33 MB), in a browser, or as planes by a video codec's
// library (a 48-megapixel phone photo, and a little more), and a progressive JPEG's
// coefficients, two bytes a sample.
constexpr std::int64_t LONGEST_SIDE = 1'000'000;
constexpr long long LARGEST_WHOLE_PICTURE = 3840 * 2160;
constexpr long long LARGEST_BROWSER_PICTURE = 50'000'000;
constexpr long long LARGEST_PLANES_PICTURE = 50'000'000;
constexpr std::int64_t LARGEST_COEFFICIENTS = std::int64_t(256) << 20;

// Plans the decoding of a picture from what its decoder read: false, with the reason, for a
// picture that is refused (no pixels, larger than it may be).
bool plan_picture(const StoredPicture& picture, PicturePlan& plan, std::string& why);

// The two halves of the road, which a platform may run apart (in two processes, say): the
// header read and planned, then the picture decoded as planned and fitted into background.
// Each is false, with the reason, where the picture cannot be shown; background is then left as
// it was. load_background is both, one after the other.
bool plan_background(PictureDecoder& decoder, StoredPicture& picture, PicturePlan& plan, std::string& why);
bool decode_background(PictureDecoder& decoder, const StoredPicture& picture, const PicturePlan& plan,
                       std::string& why);
bool load_background(PictureDecoder& decoder, std::string& why);

// Room for a 100-megapixel JPEG at the highest quality, metadata and all.
constexpr std::size_t LARGEST_PICTURE_FILE = std::size_t(128) << 20;

// True for a file of at most largest bytes; else false with the reason, which gives both.
bool small_enough_to_read(long long file_size, std::size_t largest, std::string& why);

// ---- Fitting a picture to the window (fit.cpp) -----------------------------------------
// A picture of any size fills the window as a wallpaper's "zoom" does: turned upright by its
// EXIF orientation, scaled by the one factor that covers 500 x 300, and the overflow cut evenly
// from both sides (an odd pixel from the right or the bottom). Each output pixel is a Lanczos-3
// filter of the source pixels around its centre (three output pixels each side when reducing,
// three source pixels when enlarging; the edges held), separably along each axis, with weights
// computed in integers alone and values filtered as stored, so every machine gives the same
// bytes. A 500 x 300 picture stored upright is copied as it is.

// Whether a picture of this stored size is reduced to fit: upright, it is larger than the
// window both ways.
bool fit_reduces(int width, int height, int orientation);

// The largest of 1, 2, 4 and 8 that a JPEG decoder may first shrink the picture by, each side
// rounded up, and still cover the window twice over, which the filter needs to stay sharp and
// free of moire.
int largest_reduction(int width, int height, int orientation);

// One stored axis of a fit: source pixels along it, the whole picture's length along it once
// scaled, the scaled pixels cut from its start upright, the window's pixels along it, and
// whether it runs from the right or the bottom once upright.
struct FitAxis {
    int source;
    std::int64_t scaled, crop;
    int out;
    bool reversed;
};

// Lanczos-3 at x (28 fraction bits), in units of 1/2^30: the filter's weight at a distance x.
std::int64_t lanczos3(std::int64_t x);

// For each output pixel along an axis, the run of source pixels it reads and their weights,
// which add up to total for every output pixel. Runs begin and end in order along the axis.
struct FitTaps {
    explicit FitTaps(const FitAxis& axis);
    std::size_t outputs() const { return first.size(); }
    std::size_t count(std::size_t i) const { return start[i + 1] - start[i]; }
    int last(std::size_t i) const { return first[i] + int(count(i)) - 1; }
    const std::int32_t* weights_of(std::size_t i) const { return weights.data() + start[i]; }
    std::vector<int> first;         // output pixel i reads first[i] to last(i)
    std::vector<std::size_t> start; // where its weights begin, and one past the last output's
    std::vector<std::int32_t> weights;
    std::int64_t total = 1;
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
    bool copied_;                        // 500 x 300 and upright: rows are copied
    int next_row_ = 0;                   // the next source row
    std::size_t first_open_ = 0;         // the first output row not yet written
    std::vector<std::int32_t> channels_; // one source row's red, then green, then blue values
    std::vector<std::int64_t> row_sums_; // one source row's sums, three channels an output pixel
    std::vector<std::int64_t> sums_;     // every output pixel's sums so far, stored order
    std::vector<Pixel> fitted_;          // the window's pixels, upright, until the last row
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
