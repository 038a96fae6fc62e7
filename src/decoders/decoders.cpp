// Choosing the decoder by what the file starts with, whatever its name says; a file in a
// format this program does not read is named by what it is.

#include "decoders.h"
#include "bytes.h"

#include <string_view>

namespace {

// Whether the bytes hold magic at the given place.
bool holds(std::string_view bytes, std::size_t at, std::string_view magic)
{
    return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
}

bool starts_with(std::string_view bytes, std::string_view magic)
{
    return holds(bytes, 0, magic);
}

// What other formats start with: the name said for each, and what to save it as instead.
struct OtherFormat {
    std::string_view at_start; // or, for ISO media files, the brand after "ftyp" at byte 4
    bool brand;
    const char* name;
};

constexpr OtherFormat OTHER_FORMATS[] = {
    {"crx ", true, "a Canon CR3 raw file"},
    {"jp2 ", true, "a JPEG 2000 picture"},
    {"\xFF\x0A", false, "a JPEG XL picture"},
    {std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12), false, "a JPEG XL picture"},
    {std::string_view("\0\0\0\x0CjP  \r\n\x87\n", 12), false, "a JPEG 2000 picture"},
    {"FUJIFILMCCD-RAW", false, "a Fujifilm RAF raw file"},
    {"IIRO", false, "an Olympus ORF raw file"},
    {std::string_view("IIU\0", 4), false, "a Panasonic RW2 raw file"},
    {std::string_view("II*\0\x10\0\0\0CR", 10), false, "a Canon CR2 raw file"},
    {"8BPS", false, "a Photoshop document"},
    {"%PDF-", false, "a PDF document"},
    {"qoif", false, "a QOI picture"},
    {std::string_view("\0\0\1\0", 4), false, "a Windows icon"},
    {"v/1\x01", false, "an OpenEXR picture"},
    {"#?RADIANCE", false, "a Radiance HDR picture"},
};

// What the file is, where it is one of the formats above.
const OtherFormat* other_format(std::string_view first)
{
    // An ISO media file is known by its brand alone: its first box's size may be any bytes
    // (256 is a Windows icon's).
    const bool iso_media = holds(first, 4, "ftyp");
    for (const OtherFormat& format : OTHER_FORMATS) {
        const bool found = format.brand ? iso_media && holds(first, 8, format.at_start)
                                        : !iso_media && starts_with(first, format.at_start);
        if (found) {
            return &format;
        }
    }
    return nullptr;
}

// The one line for a file in no format read here: what it is, where that is known.
std::string not_read(std::string_view first)
{
    if (const OtherFormat* format = other_format(first)) {
        return not_read_here(format->name);
    }
    // An SVG drawing is text: its root element comes after any XML declaration or comments.
    const std::size_t opening = first.find_first_not_of(" \t\r\n");
    if (opening != std::string_view::npos && first[opening] == '<' && first.find("<svg") != std::string_view::npos) {
        return "an SVG drawing, which this program does not read; save it as PNG";
    }
    return "not a JPEG, PNG, GIF, BMP, WebP, TIFF, HEIC or AVIF picture";
}

// An ISO media file's brands, in its first box: the major one, then those it is compatible
// with, as far as the bytes at hand reach.
bool has_brand(std::string_view first, std::string_view brand)
{
    const Bytes file{reinterpret_cast<const unsigned char*>(first.data()), first.size()};
    IsoBox ftyp;
    if (!read_box(file, 0, file.size, ftyp) || !ftyp.is("ftyp")) {
        return false;
    }
    const std::size_t end = ftyp.ends_by(file.size) ? ftyp.stop() : file.size;
    for (std::size_t at = ftyp.start(); at + 4 <= end;
         at += at == ftyp.start() ? 8 : 4) { // the minor version is skipped
        if (first.substr(at, 4) == brand) {
            return true;
        }
    }
    return false;
}

bool is_heif(std::string_view first)
{
    for (std::string_view brand : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"}) {
        if (has_brand(first, brand)) {
            return true;
        }
    }
    return false;
}

} // namespace

VideoFormat video_format_of(std::string_view first)
{
    if (has_brand(first, "avif") || has_brand(first, "avis")) {
        return VideoFormat::avif;
    }
    return other_format(first) == nullptr && is_heif(first) ? VideoFormat::heic : VideoFormat::none;
}

std::unique_ptr<PictureDecoder> decoder_for(std::unique_ptr<PictureInput> input, const PlatformDecoder& platform,
                                            std::string& why)
{
    unsigned char first[512];
    const std::size_t got = input->read(first, sizeof first);
    if (!input->error.empty() || !input->seek_to(0)) {
        why = input->error;
        return nullptr;
    }
    const std::string_view start(reinterpret_cast<const char*>(first), got);
    if (starts_with(start, "\xFF\xD8")) {
        return jpeg_decoder(std::move(input), platform);
    }
    if (starts_with(start, "\x89PNG\r\n\x1A\n")) {
        return png_decoder(std::move(input), platform);
    }
    if (starts_with(start, "GIF87a") || starts_with(start, "GIF89a")) {
        return gif_decoder(std::move(input), platform);
    }
    if (starts_with(start, "BM")) {
        return bmp_decoder(std::move(input), platform);
    }
    // A camera's raw file that says what it is by its first bytes is named; one that is a TIFF
    // and no more is known by its tags. A BigTIFF (offsets of 64 bits) is read as any other.
    if (other_format(start) == nullptr &&
        (starts_with(start, std::string_view("II*\0", 4)) || starts_with(start, std::string_view("MM\0*", 4)) ||
         starts_with(start, std::string_view("II+\0", 4)) || starts_with(start, std::string_view("MM\0+", 4)))) {
        return tiff_decoder(std::move(input), platform);
    }
    if (starts_with(start, "RIFF") && holds(start, 8, "WEBP")) {
        return webp_decoder(std::move(input), platform);
    }
    const VideoFormat video = video_format_of(start);
    if (video == VideoFormat::avif) {
        return avif_decoder(std::move(input), platform);
    }
    if (video == VideoFormat::heic) {
        return heic_decoder(std::move(input), platform);
    }
    why = got == 0 ? "the file is empty" : not_read(start);
    return nullptr;
}
