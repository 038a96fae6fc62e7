// JPEG, PNG, GIF, WebP and AVIF in a browser, which decodes them itself (and turns a photo upright by its
// Exif orientation as it does): their size, read from the header, is checked before the
// picture is taken from the browser. TIFF and HEIC go to the page's worker.

#include "through_platform.h"

namespace {

// A frame header marker: SOF0-SOF15 except DHT (C4), JPG (C8) and DAC (CC).
bool is_frame_marker(int marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool read_jpeg_header(const Bytes& file, StoredPicture& picture, std::string& why)
{
    std::size_t at = 2;
    for (;;) {
        // A marker is 0xFF (possibly repeated as fill) and a code.
        if (!file.has(at, 1) || file.u8(at) != 0xFF) {
            why = "the JPEG header is broken or cut short";
            return false;
        }
        while (file.has(at, 1) && file.u8(at) == 0xFF) {
            ++at;
        }
        if (!file.has(at, 1)) {
            why = "the JPEG header is cut short";
            return false;
        }
        const int marker = file.u8(at++);
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            continue; // markers without a length
        }
        if (marker == 0xD9 || marker == 0xDA) {
            why = "the JPEG has no frame header before its data";
            return false;
        }
        if (!file.has(at, 2) || !file.has(at, std::size_t(file.be16(at)))) {
            why = "the JPEG header is cut short";
            return false;
        }
        const std::size_t length = std::size_t(file.be16(at));
        if (length < 2) {
            why = "the JPEG header is broken or cut short";
            return false;
        }
        if (is_frame_marker(marker)) {
            if (length < 8) {
                why = "the JPEG frame header is cut short";
                return false;
            }
            picture.height = file.be16(at + 3);
            picture.width = file.be16(at + 5);
            return true;
        }
        at += length;
    }
}

bool read_png_header(const Bytes& file, StoredPicture& picture, std::string& why)
{
    if (!file.has(0, 24) || !file.starts_with("\x89PNG\r\n\x1A\n", 8) ||
        !std::equal(file.data + 12, file.data + 16, reinterpret_cast<const unsigned char*>("IHDR"))) {
        why = "the PNG header is broken or cut short";
        return false;
    }
    picture.width = file.be32(16);
    picture.height = file.be32(20);
    return true;
}

// A GIF's first image follows its colour table and any extension blocks; anything that is
// not there where it should be is a broken file. The browser shows it on its logical screen.
bool read_gif_header(const Bytes& file, StoredPicture& picture, std::string& why)
{
    if (!file.has(0, 13)) {
        why = "the GIF header is cut short";
        return false;
    }
    std::size_t at = 13;
    const int flags = file.u8(10);
    if ((flags & 0x80) != 0) {
        at += std::size_t(3) << ((flags & 7) + 1);
    }
    for (;;) {
        if (!file.has(at, 1)) {
            why = "the GIF is cut short before its first image";
            return false;
        }
        const int block = file.u8(at);
        if (block == 0x2C) {
            if (!file.has(at, 10)) {
                why = "the GIF image header is cut short";
                return false;
            }
            picture.width = gif_side(file.le16(6), file.le16(at + 1), file.le16(at + 5));
            picture.height = gif_side(file.le16(8), file.le16(at + 3), file.le16(at + 7));
            return true;
        }
        if (block != 0x21 || !file.has(at, 2)) {
            why = "the GIF has no image";
            return false;
        }
        at += 2; // introducer and label, then sub-blocks until an empty one
        while (file.has(at, 1) && file.u8(at) != 0) {
            at += std::size_t(file.u8(at)) + 1;
        }
        at += 1;
    }
}

// A WebP's size is in its first chunk: a lossy frame's, a lossless one's, or the extended
// header's canvas.
bool read_webp_header(const Bytes& file, StoredPicture& picture, std::string& why)
{
    if (!file.has(0, 30)) {
        why = "the WebP header is cut short";
        return false;
    }
    if (file.starts_with("RIFF", 4) && std::equal(file.data + 12, file.data + 16, "VP8 ") && file.u8(23) == 0x9D &&
        file.u8(24) == 0x01 && file.u8(25) == 0x2A) {
        picture.width = file.le16(26) & 0x3FFF;
        picture.height = file.le16(28) & 0x3FFF;
        return true;
    }
    if (std::equal(file.data + 12, file.data + 16, "VP8L") && file.u8(20) == 0x2F) {
        const std::uint32_t bits = std::uint32_t(file.le32(21));
        picture.width = (bits & 0x3FFF) + 1;
        picture.height = (bits >> 14 & 0x3FFF) + 1;
        return true;
    }
    if (std::equal(file.data + 12, file.data + 16, "VP8X")) {
        picture.width = (file.le16(24) | file.u8(26) << 16) + 1;
        picture.height = (file.le16(27) | file.u8(29) << 16) + 1;
        return true;
    }
    why = "the WebP header is broken";
    return false;
}

// An AVIF's size is in the properties of its items (meta, iprp, ipco): the largest image
// spatial extent (ispe) there, as the primary image is the largest.
bool read_avif_header(const Bytes& file, StoredPicture& picture, std::string& why)
{
    IsoBox meta, iprp, ipco, ispe;
    if (!find_box(file, 0, file.size, "meta", meta) || !find_box(file, meta.start() + 4, meta.stop(), "iprp", iprp) ||
        !find_box(file, iprp.start(), iprp.stop(), "ipco", ipco)) {
        why = "the AVIF header is broken or cut short";
        return false;
    }
    for (std::size_t at = ipco.start(); find_box(file, at, ipco.stop(), "ispe", ispe); at = ispe.stop()) {
        if (ispe.stop() - ispe.start() >= 12) {
            // Sides of up to 2^32 - 1: their product is unsigned, where it cannot overflow.
            const std::uint64_t width = file.be32(ispe.start() + 4), height = file.be32(ispe.start() + 8);
            if (width * height >= std::uint64_t(picture.width) * std::uint64_t(picture.height)) {
                picture.width = std::int64_t(width);
                picture.height = std::int64_t(height);
            }
        }
    }
    if (picture.width == 0) {
        why = "the AVIF header gives no size";
        return false;
    }
    return true;
}

} // namespace

// A JPEG's frame header may come after any amount of metadata: the whole file is looked at.
std::unique_ptr<PictureDecoder> jpeg_decoder(std::unique_ptr<PictureInput> input, const PlatformDecoder& platform)
{
    return decoder_through_platform(std::move(input), platform, "JPEG", read_jpeg_header, LARGEST_PICTURE_FILE);
}

std::unique_ptr<PictureDecoder> png_decoder(std::unique_ptr<PictureInput> input, const PlatformDecoder& platform)
{
    return decoder_through_platform(std::move(input), platform, "PNG", read_png_header, 24);
}

std::unique_ptr<PictureDecoder> gif_decoder(std::unique_ptr<PictureInput> input, const PlatformDecoder& platform)
{
    return decoder_through_platform(std::move(input), platform, "GIF", read_gif_header, LONGEST_BROWSER_HEADER);
}

std::unique_ptr<PictureDecoder> webp_decoder(std::unique_ptr<PictureInput> input, const PlatformDecoder& platform)
{
    return decoder_through_platform(std::move(input), platform, "WebP", read_webp_header, 30);
}

// Browsers do not show TIFF: the page's worker decodes it.
std::unique_ptr<PictureDecoder> tiff_decoder(std::unique_ptr<PictureInput>, const PlatformDecoder&)
{
    return refused_decoder(FOR_THE_WORKER);
}

std::unique_ptr<PictureDecoder> avif_decoder(std::unique_ptr<PictureInput> input, const PlatformDecoder& platform)
{
    return decoder_through_platform(std::move(input), platform, "AVIF", read_avif_header, LONGEST_BROWSER_HEADER);
}

// Nor HEIC, which Chromium and Firefox do not decode.
std::unique_ptr<PictureDecoder> heic_decoder(std::unique_ptr<PictureInput>, const PlatformDecoder&)
{
    return refused_decoder(FOR_THE_WORKER);
}
