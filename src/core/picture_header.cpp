// The size a picture file declares, read from its header before anything is decoded, so a
// file that claims a huge picture is refused before a decoder allocates for it.

#include "ripples.h"

#include <algorithm>

namespace {

struct Bytes {
    const unsigned char* data;
    std::size_t size;

    bool has(std::size_t at, std::size_t count) const { return at <= size && count <= size - at; }
    int u8(std::size_t at) const { return data[at]; }
    int be16(std::size_t at) const { return data[at] << 8 | data[at + 1]; }
    int le16(std::size_t at) const { return data[at] | data[at + 1] << 8; }
    std::uint32_t be32(std::size_t at) const { return std::uint32_t(be16(at)) << 16 | std::uint32_t(be16(at + 2)); }
    std::int32_t le32(std::size_t at) const
    {
        return static_cast<std::int32_t>(std::uint32_t(le16(at)) | std::uint32_t(le16(at + 2)) << 16);
    }
    bool starts_with(const char* magic, std::size_t count) const
    {
        return has(0, count) && std::equal(magic, magic + count, reinterpret_cast<const char*>(data));
    }
};

// A frame header marker: SOF0-SOF15 except DHT (C4), JPG (C8) and DAC (CC).
bool is_frame_marker(int marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The orientation in an APP1 segment's payload, when it is an Exif block: TIFF's header gives
// the byte order and the first directory (IFD0), whose tag 0x0112 is one SHORT. Anything
// missing, cut short or out of range reads as 1; nothing outside the segment is read.
int exif_orientation(Bytes segment)
{
    const char exif[] = {'E', 'x', 'i', 'f', 0, 0};
    if (!segment.starts_with(exif, 6)) {
        return 1;
    }
    const Bytes tiff{segment.data + 6, segment.size - 6};
    const bool little = tiff.starts_with("II\x2A\0", 4);
    if (!little && !tiff.starts_with("MM\0\x2A", 4)) {
        return 1;
    }
    const auto u16 = [&](std::size_t at) { return little ? tiff.le16(at) : tiff.be16(at); };
    const auto u32 = [&](std::size_t at) { return little ? std::uint32_t(tiff.le32(at)) : tiff.be32(at); };
    if (!tiff.has(4, 4)) {
        return 1;
    }
    const std::size_t directory = u32(4);
    if (!tiff.has(directory, 2)) {
        return 1;
    }
    const int entries = u16(directory);
    for (int i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + std::size_t(i) * 12;
        if (!tiff.has(entry, 12)) {
            return 1;
        }
        if (u16(entry) == 0x0112) {
            const int value = u16(entry + 8);
            const bool one_short = u16(entry + 2) == 3 && u32(entry + 4) == 1;
            return one_short && value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

bool read_jpeg(Bytes file, PictureHeader& header, std::string& why)
{
    header.format = "JPEG";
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
        const std::size_t length = file.has(at, 2) ? std::size_t(file.be16(at)) : 0;
        if (length < 2 || !file.has(at, length)) {
            why = "the JPEG header is cut short";
            return false;
        }
        if (is_frame_marker(marker)) {
            if (length < 8) {
                why = "the JPEG frame header is cut short";
                return false;
            }
            header.height = file.be16(at + 3);
            header.width = file.be16(at + 5);
            header.components = file.u8(at + 7);
            return true;
        }
        if (marker == 0xE1 && header.orientation == 1) {
            header.orientation = exif_orientation({file.data + at + 2, length - 2});
        }
        at += length;
    }
}

bool read_png(Bytes file, PictureHeader& header, std::string& why)
{
    header.format = "PNG";
    if (!file.has(0, 24) ||
        !std::equal(file.data + 12, file.data + 16, reinterpret_cast<const unsigned char*>("IHDR"))) {
        why = "the PNG header is broken or cut short";
        return false;
    }
    const std::uint32_t width = file.be32(16);
    const std::uint32_t height = file.be32(20);
    header.width = width;
    header.height = height;
    header.components = 0;
    return true;
}

bool read_gif(Bytes file, PictureHeader& header, std::string& why)
{
    header.format = "GIF";
    header.components = 0;
    // The decoder makes a surface of the first image's size, which need not be the screen's.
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
            header.width = file.le16(at + 5);
            header.height = file.le16(at + 7);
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

bool read_bmp(Bytes file, PictureHeader& header, std::string& why)
{
    header.format = "BMP";
    header.components = 0;
    if (!file.has(0, 18)) {
        why = "the BMP header is cut short";
        return false;
    }
    const std::int32_t info_size = file.le32(14);
    if (info_size == 12 && file.has(0, 22)) {
        header.width = file.le16(18);
        header.height = file.le16(20);
        return true;
    }
    if (info_size >= 40 && file.has(0, 26)) {
        const std::int64_t width = file.le32(18);
        const std::int64_t height = file.le32(22); // negative for rows stored top first
        header.width = width < 0 ? -width : width;
        header.height = height < 0 ? -height : height;
        return true;
    }
    why = "the BMP header is broken or cut short";
    return false;
}

} // namespace

bool read_picture_header(const unsigned char* bytes, std::size_t size, PictureHeader& header, std::string& why)
{
    const Bytes file{bytes, size};
    header.orientation = 1; // only a JPEG's Exif block says otherwise
    if (file.starts_with("\xFF\xD8", 2)) {
        return read_jpeg(file, header, why);
    }
    if (file.starts_with("\x89PNG\r\n\x1A\n", 8)) {
        return read_png(file, header, why);
    }
    if (file.starts_with("GIF87a", 6) || file.starts_with("GIF89a", 6)) {
        return read_gif(file, header, why);
    }
    if (file.starts_with("BM", 2)) {
        return read_bmp(file, header, why);
    }
    why = size == 0 ? "the file is empty" : "not a JPEG, PNG, GIF or BMP picture";
    return false;
}
