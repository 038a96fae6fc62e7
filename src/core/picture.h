// The picture's road: what a decoder reads in a picture's header, the plan the core makes from
// it, the interface every format's decoder gives, and every limit a picture meets on the way.
//
// A picture goes one way: the platform opens the file, the decoder of its format reads the
// header, the core plans from what it read (the limits, the orientation, the reduction), the
// decoder gives rows, the fit takes them, and background is written once the last has come.
#pragma once

#include "grid.h"

#include <cstddef>
#include <cstdint>
#include <string>

// What a decoder read in a picture's header: everything the plan is made from.
struct StoredPicture {
    const char* format = "";            // "JPEG", "PNG", "GIF", "BMP", "WebP", "TIFF"...
    std::int64_t width = 0, height = 0; // as stored, whatever they are
    int orientation = 1;                // EXIF's 1 to 8, how it is stored: a JPEG's or PNG's Exif block, 4 for a
                                        // BMP stored bottom row first; anything else is taken as 1
    bool shrinks = false;               // the decoder can shrink it by 2, 4 or 8 as it decodes (JPEG, WebP)
    enum class Holding {
        rows,          // given row by row as it is decoded
        decoded_first, // decoded whole here before its first row is given (interlaced PNG and GIF)
        in_browser,    // decoded whole by a browser, which holds it in its own memory
        planes,        // decoded whole by a video codec's library (HEIC, AVIF), as Y, Cb and Cr planes
    } holding = Holding::rows;
    std::int64_t coefficient_bytes = 0;           // what a progressive JPEG holds until its last scan
    const char* row_by_row_if = nullptr;          // how it could be saved to be decoded row by row, where
                                                  // it is held whole: "saved without interlacing"
    std::int64_t tile_width = 0, tile_height = 0; // a piece decoded whole, however little of it the
                                                  // picture shows: a TIFF's tile
};

// What the core decided.
struct PicturePlan {
    int reduction = 1;         // each side shrunk by this as it is decoded, rounded up
    bool already_fits = false; // 500 x 300 and upright: the pixels are the window's as they are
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

// ---- The limits, all of them -------------------------------------------------------------
// The file: room for a 48-megapixel photo stored as plainly as it may be (a BMP of four bytes
// a pixel: 195 MB), or a 100-megapixel JPEG at the highest quality, metadata and all.
constexpr std::size_t LARGEST_PICTURE_FILE = std::size_t(256) << 20;
// A side of a picture given row by row: rows are a few megabytes at most.
constexpr std::int64_t LONGEST_SIDE = 1'000'000;
// The pixels of one given row by row, as decoded (a JPEG once shrunk): the fit takes in every
// one, about a second for 500 megapixels (a GIF whose screen is 65535 pixels square around a
// single pixel would hold the start for twelve).
constexpr long long LARGEST_ROWS_PICTURE = 500'000'000;
// The pixels of one decoded whole here (3 or 4 bytes a pixel: about 33 MB), in a browser, or
// as planes by a video codec's library (a 48-megapixel phone photo, and a little more).
constexpr long long LARGEST_WHOLE_PICTURE = 3840 * 2160;
constexpr long long LARGEST_BROWSER_PICTURE = 50'000'000;
constexpr long long LARGEST_PLANES_PICTURE = 50'000'000;
// A progressive JPEG's coefficients, two bytes a sample, held until its last scan.
constexpr std::int64_t LARGEST_COEFFICIENTS = std::int64_t(256) << 20;
// What libjpeg may hold beyond them (its own tables and buffers), and libtiff at once (a
// strip's or a tile's compressed bytes): a decoder given row by row holds at most this.
constexpr std::int64_t LARGEST_ROW_DECODER_MEMORY = LARGEST_COEFFICIENTS + (std::int64_t(16) << 20);
constexpr std::int64_t LARGEST_TIFF_ALLOCATION = std::int64_t(256) << 20;
static_assert(LARGEST_TIFF_ALLOCATION <= LARGEST_ROW_DECODER_MEMORY);
// A JPEG's scans: beyond that a file is refused rather than decoded for minutes.
constexpr int MOST_JPEG_SCANS = 1000;
// An AVIF grid's tiles: libavif holds an AV1 decoder for each at once, some 440 KB apiece
// (avifenc's own grid of a 12-megapixel photo has 192; one of 3600 took 1.6 GB).
constexpr std::uint32_t MOST_AVIF_TILES = 256;
// Extensions before a GIF's first image, or an AVIF's boxes before its pixels, as a browser's
// header reader looks for them: a megabyte of them is no picture anyone made.
constexpr std::size_t LONGEST_BROWSER_HEADER = std::size_t(1) << 20;

// A picture the platform decoded whole, converted row by row by SDL 1.2, whose rectangles
// start at most 32767 rows down. Those decoded whole are far shorter (SDL_image's are 300
// rows; a browser's are read without converting).
constexpr int MOST_CONVERTED_ROWS = 32768;

// Plans the decoding of a picture from what its decoder read: false, with the reason, for a
// picture that is refused (no pixels, larger than it may be).
bool plan_picture(const StoredPicture& picture, PicturePlan& plan, std::string& why);

// True for a file of at most largest bytes; else false with the reason, which gives both.
bool small_enough_to_read(long long file_size, std::size_t largest, std::string& why);

// The two halves of the road, which a platform may run apart (in two processes, say): the
// header read and planned, then the picture decoded as planned and fitted into background.
// Each is false, with the reason, where the picture cannot be shown; background is then left as
// it was. load_background is both, one after the other. The decoder may run in a thread of its
// own beside the fit, where the platform has threads (where none can be started, it runs in
// the caller's).
enum class DecodingThread { the_callers, beside_the_fit };
bool plan_background(PictureDecoder& decoder, StoredPicture& picture, PicturePlan& plan, std::string& why);
bool decode_background(PictureDecoder& decoder, const StoredPicture& picture, const PicturePlan& plan, std::string& why,
                       DecodingThread thread = DecodingThread::the_callers);
bool load_background(PictureDecoder& decoder, std::string& why, DecodingThread thread = DecodingThread::the_callers);
