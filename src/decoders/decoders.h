// The decoders of the picture's road, one file per format: each reads its header and gives its
// rows to the core (picture.h), from a file the platform has opened. None prints anything:
// what a library has to say comes back in the one reason.
#pragma once

#include "one_line.h"
#include "picture.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Surface;

// An open picture file, read from wherever the platform keeps it, a piece at a time.
class PictureInput {
  public:
    virtual ~PictureInput() = default;
    // Up to most bytes into into: fewer only at the end of the file or on a failure, which
    // error then gives. A decoder asks for what it needs in one call.
    virtual std::size_t read(unsigned char* into, std::size_t most) = 0;
    // Goes back to the given place in the file; false, with error, where it cannot.
    virtual bool seek_to(std::int64_t position) = 0;
    virtual std::int64_t position() const = 0;
    virtual std::int64_t size() const = 0;
    // The system's descriptor of the open file, which a process decoding it keeps; -1 where
    // the file is not read through one.
    virtual int descriptor() const { return -1; }
    std::string error; // why the last read or seek failed; empty when none did
};

// How a platform decodes a picture whole, with a decoder of its own (SDL_image, the browser),
// for what the road's decoders leave to it.
struct PlatformDecoder {
    // Decodes the picture of the given format ("JPEG", "PNG", "GIF") whole from the start of the
    // file, or gives nullptr with the reason; nullptr where the platform has no such decoder
    // (Windows).
    SDL_Surface* (*decode)(PictureInput& input, const char* format, std::string& why) = nullptr;
    // Where such a picture is held while it is fitted.
    StoredPicture::Holding holding = StoredPicture::Holding::decoded_first;
    // Whether a JPEG shown as it is stored (500 x 300, upright, RGB or grey) goes to decode, as
    // SDL_image is the decoder of such a picture where there is one.
    bool decodes_stored_jpeg = false;
    // The cores the program may run on, for decoders that decode in threads of their own.
    unsigned cores = 1;
};

// Which of the formats a video codec's library decodes the file is in, by its first bytes, as
// decoder_for tells them: its library is loaded before the decoding process shuts itself in.
enum class VideoFormat { none, heic, avif };
VideoFormat video_format_of(std::string_view first);
// Loads the library the picture whose first bytes these are is decoded with, if any, while the
// process may still open files; a failure is said when its decoder asks (video_libraries.h).
void load_video_library_for(std::string_view first);

// The decoder of the file's format, known by its first bytes, reading from input; nullptr,
// with the reason, for a file that is empty or in no format read here.
std::unique_ptr<PictureDecoder> decoder_for(std::unique_ptr<PictureInput> input, const PlatformDecoder& platform,
                                            std::string& why);

// Each format's decoder (jpeg.cpp, png.cpp, gif.cpp, bmp.cpp, webp.cpp, tiff.cpp, heic.cpp,
// avif.cpp; in a browser, browser.cpp reads JPEG, PNG, GIF, WebP and AVIF headers for the
// browser's own decoder, and hands TIFF and HEIC, which browsers do not show, to the page's
// worker, which decodes them with tiff.cpp and heic.cpp; left_to_page.cpp is the worker's
// side of that).
std::unique_ptr<PictureDecoder> jpeg_decoder(std::unique_ptr<PictureInput> input, const PlatformDecoder& platform);
std::unique_ptr<PictureDecoder> png_decoder(std::unique_ptr<PictureInput> input, const PlatformDecoder& platform);
std::unique_ptr<PictureDecoder> gif_decoder(std::unique_ptr<PictureInput> input, const PlatformDecoder& platform);
std::unique_ptr<PictureDecoder> bmp_decoder(std::unique_ptr<PictureInput> input, const PlatformDecoder& platform);
std::unique_ptr<PictureDecoder> webp_decoder(std::unique_ptr<PictureInput> input, const PlatformDecoder& platform);
std::unique_ptr<PictureDecoder> tiff_decoder(std::unique_ptr<PictureInput> input, const PlatformDecoder& platform);
std::unique_ptr<PictureDecoder> heic_decoder(std::unique_ptr<PictureInput> input, const PlatformDecoder& platform);
std::unique_ptr<PictureDecoder> avif_decoder(std::unique_ptr<PictureInput> input, const PlatformDecoder& platform);

// A decoder of a format this build does not read, whose header is refused with the line given
// (refused.cpp).
std::unique_ptr<PictureDecoder> refused_decoder(const char* why);

// Rows of a surface another decoder made (SDL_image, a browser), in any layout SDL converts,
// transparency over black (surface.cpp). Takes the surface, and frees it.
class SurfaceRows {
  public:
    explicit SurfaceRows(SDL_Surface* image);
    ~SurfaceRows();
    SurfaceRows(const SurfaceRows&) = delete;
    SurfaceRows& operator=(const SurfaceRows&) = delete;
    int width() const;
    int height() const;
    // Checks that SDL can read its layout; false, with the reason, otherwise.
    bool start(std::string& why);
    const Pixel* read_row(std::string& why);

  private:
    SDL_Surface* image_;
    SDL_Surface* converted_ = nullptr; // one row of pixel words, for SDL's conversion
    int next_row_ = 0;
    bool read_straight_ = false; // its channels are whole bytes, read without SDL's conversion
    bool locked_ = false;
    std::vector<Pixel> row_;
};

// The picture of the given format decoded whole by the platform from the file's start, and
// given row by row from rows, width pixels, height of them; false, with the reason, where it
// cannot be (surface.cpp).
bool decode_on_platform(const PlatformDecoder& platform, PictureInput& input, const char* format,
                        std::optional<SurfaceRows>& rows, int& width, int& height, std::string& why);

// A library's message as part of the one line: its trailing newline dropped, any other control
// character written as an escape.
inline std::string library_message(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    return one_line(text);
}

// The line for a file in a format this program does not read, named as given ("a Photoshop
// document"), with what to save it as.
inline std::string not_read_here(const char* what)
{
    return std::string(what) + ", which this program does not read; save it as JPEG or PNG";
}

// A side of a GIF as shown, from its logical screen's and its first image's place and length
// along it: an image past the screen's edge widens the screen, as browsers show it.
constexpr std::int64_t gif_side(std::int64_t screen, std::int64_t image_start, std::int64_t image_length)
{
    return std::max(screen, image_start + image_length);
}

// The orientation in an APP1 segment's payload when it is an Exif block, else 1 (exif.cpp);
// likewise in an Exif block itself (TIFF's header first, as a PNG's eXIf chunk holds it).
int exif_orientation(const unsigned char* segment, std::size_t size);
int exif_block_orientation(const unsigned char* block, std::size_t size);

// A colour over black by its alpha, 0 to 255 each, rounded to nearest (transparent pixels are
// shown as the window is where nothing is drawn).
constexpr unsigned over_black(unsigned colour, unsigned alpha)
{
    return (colour * alpha * 2 + 255) / 510;
}

class ColourProfile;

// Rows of 8- or 16-bit samples (16 in the machine's byte order) as the road's pixels: grey,
// RGB or CMYK (through a CMYK profile), with or without an alpha sample after the colours; the
// colours through the picture's profile where it has one (of the samples' bits), then over
// black by their alpha, rounded once to 8 bits at the end (sample_rows.cpp).
class SampleRows {
  public:
    // colour_samples is 3, 1 for grey, or 4 for CMYK where profile is a CMYK one; profile may
    // be nullptr.
    SampleRows(int width, int colour_samples, bool alpha, const ColourProfile* profile, int bits = 8);
    const Pixel* convert(const void* samples);

  private:
    template <typename Sample>
    const Pixel* convert_samples(const Sample* samples);

    std::size_t colour_samples_, step_;
    bool alpha_;
    const ColourProfile* profile_;
    int bits_;
    std::vector<std::uint16_t> packed_; // a row's colours without their alphas, for the profile
    std::vector<std::uint16_t> rgb_;    // the same in sRGB
    std::vector<Pixel> row_;
};
