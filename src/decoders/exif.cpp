// The orientation a camera or phone stored a photo in, from its Exif block: a JPEG's APP1
// segment, a PNG's eXIf chunk.

#include "bytes.h"
#include "decoders.h"

namespace {

// The orientation in an Exif block: TIFF's header gives the byte order and the first
// directory (IFD0), whose tag 0x0112 is one SHORT. Anything missing, cut short or out of
// range reads as 1; nothing outside the block is read.
int orientation_in(Bytes tiff)
{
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

} // namespace

int exif_orientation(const unsigned char* segment, std::size_t size)
{
    const Bytes payload{segment, size};
    const char exif[] = {'E', 'x', 'i', 'f', 0, 0};
    return payload.starts_with(exif, 6) ? orientation_in({segment + 6, size - 6}) : 1;
}

int exif_block_orientation(const unsigned char* block, std::size_t size)
{
    return orientation_in({block, size});
}
