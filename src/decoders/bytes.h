// Reading a header's fields from bytes in memory, never past their end: has() is asked
// before any field is read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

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
