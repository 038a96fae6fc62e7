// Reading a header's fields from bytes in memory, never past their end: has() is asked
// before any field is read, and notes when it was asked for bytes past them (ran_out), so that
// a reader given a file's first bytes knows whether more might have changed its answer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

struct Bytes {
    const unsigned char* data;
    std::size_t size;
    mutable bool ran_out = false;

    bool has(std::size_t at, std::size_t count) const
    {
        const bool there = at <= size && count <= size - at;
        ran_out = ran_out || !there;
        return there;
    }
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

// A box of an ISO media file (HEIC, AVIF): its header at a place in the bytes, its type, and
// the size it gives itself, which may reach past the bytes at hand.
struct IsoBox {
    std::size_t at = 0, header = 8;
    std::uint64_t size = 0;
    const unsigned char* type = nullptr;

    bool is(const char* name) const { return std::equal(name, name + 4, type); }
    std::size_t start() const { return at + header; }
    // Whether it ends by end; its end then is stop().
    bool ends_by(std::size_t end) const { return size <= end - at; }
    std::size_t stop() const { return at + std::size_t(size); }
};

// Reads the header of the box at `at`, among boxes that end by end: a size of 1 is followed by
// a 64-bit one, a size of 0 runs to end. False where the header is not there or is larger than
// the size it gives.
inline bool read_box(const Bytes& file, std::size_t at, std::size_t end, IsoBox& box)
{
    if (!file.has(at, 8) || at + 8 > end) {
        return false;
    }
    box = IsoBox{at, 8, file.be32(at), file.data + at + 4};
    if (box.size == 1 && file.has(at, 16)) {
        box.size = std::uint64_t(file.be32(at + 8)) << 32 | file.be32(at + 12);
        box.header = 16;
    } else if (box.size == 0) {
        box.size = end - at;
    }
    return box.size >= box.header;
}

// The first box of the type among those from begin to end, each there whole; false where it is
// not found before a box that is not.
inline bool find_box(const Bytes& file, std::size_t begin, std::size_t end, const char* type, IsoBox& box)
{
    for (std::size_t at = begin; read_box(file, at, end, box) && box.ends_by(end); at = box.stop()) {
        if (box.is(type)) {
            return true;
        }
    }
    return false;
}
