// The primary image, from the meta box: pitm names it, ipma lists its properties in the order
// they apply, by their place among ipco's boxes; iinf gives its type, iref what it is made of.

#include "heif_primary.h"

#include <algorithm>
#include <vector>

namespace {

// The images the primary item is derived from, where iinf makes it a grid or an overlay: the
// dimg references from it, and whether any of them is derived itself.
void read_inputs(const Bytes& file, const IsoBox& meta, std::uint32_t primary, HeifPrimary& read)
{
    // meta, iinf and iref each open with four bytes of version and flags, so their contents start
    // at start() + 4. Without both iinf and iref, tiles stays 1 and nested false.
    IsoBox iinf, iref;
    if (!find_box(file, meta.start() + 4, meta.stop(), "iinf", iinf) ||
        !find_box(file, meta.start() + 4, meta.stop(), "iref", iref)) {
        return;
    }
    // The items derived from others (grids, overlays, identities), by iinf's infe boxes (of
    // version 2 or 3), sorted: a file may name thousands, and its grid thousands of tiles.
    std::vector<std::uint32_t> derived;
    bool grid = false, primary_derived = false;
    // Version 0 of iinf has a two-byte entry count, later versions four. The count is stepped
    // over, not trusted: the loop runs until no infe box is found.
    const std::size_t entries = iinf.start() + 4 + (file.has(iinf.start(), 1) && file.u8(iinf.start()) == 0 ? 2 : 4);
    IsoBox infe;
    for (std::size_t at = entries; find_box(file, at, iinf.stop(), "infe", infe); at = infe.stop()) {
        const int version = file.has(infe.start(), 1) ? file.u8(infe.start()) : 0;
        // After version and flags come the id, two bytes of protection index, then the type. In
        // version 2 the type lies 8 bytes in, in version 3, with its wider id, 10.
        const std::size_t id_at = infe.start() + 4, type_at = id_at + (version == 3 ? 4 : 2) + 2;
        if (version < 2 || !file.has(type_at, 4)) {
            continue;
        }
        const std::uint32_t id = version == 3 ? file.be32(id_at) : std::uint32_t(file.be16(id_at));
        const auto is = [&](const char* type) {
            return std::equal(file.data + type_at, file.data + type_at + 4, type);
        };
        if (is("grid") || is("iovl") || is("iden")) {
            derived.push_back(id);
            primary_derived = primary_derived || id == primary;
            grid = grid || (id == primary && is("grid"));
        }
    }
    if (!primary_derived) {
        return;
    }
    // binary_search below needs this order; repeated ids do no harm.
    std::sort(derived.begin(), derived.end());
    const bool long_references = file.has(iref.start(), 1) && file.u8(iref.start()) != 0;
    const std::size_t id_bytes = long_references ? 4 : 2;
    const auto id_at = [&](std::size_t at) { return long_references ? file.be32(at) : std::uint32_t(file.be16(at)); };
    IsoBox reference;
    for (std::size_t at = iref.start() + 4;
         read_box(file, at, iref.stop(), reference) && reference.ends_by(iref.stop()); at = reference.stop()) {
        // A reference holds the id it comes from, a two-byte count, then the ids it leads to. With
        // short ids these lie at 0, 2 and 4.
        const std::size_t from = reference.start();
        if (!reference.is("dimg") || !file.has(from, id_bytes + 2) || id_at(from) != primary) {
            continue;
        }
        const auto count = std::uint32_t(file.be16(from + id_bytes));
        // An overlay keeps tiles at 1, and so does a grid whose count is zero.
        if (grid) {
            read.tiles = std::max<std::uint32_t>(1, count);
        }
        for (std::uint32_t i = 0; i < count && file.has(from + id_bytes + 2 + i * id_bytes, id_bytes); ++i) {
            read.nested = read.nested ||
                          std::binary_search(derived.begin(), derived.end(), id_at(from + id_bytes + 2 + i * id_bytes));
        }
        return;
    }
}

} // namespace

int orientation_of_turns(int turns, int mirror)
{
    // turns must not be negative: % keeps the sign, and the result is an index into the tables.
    turns %= 4;
    if (mirror < 0) {
        constexpr int turned[4] = {1, 8, 3, 6};
        return turned[turns];
    }
    // Exchanging top and bottom equals a half turn and then exchanging left and right, so
    // top_bottom is left_right moved on by two places.
    constexpr int left_right[4] = {2, 7, 4, 5}, top_bottom[4] = {4, 5, 2, 7};
    return mirror == 0 ? top_bottom[turns] : left_right[turns];
}

bool primary_of(PictureInput& input, const char* format, HeifPrimary& primary, std::string& why)
{
    const std::string failed = std::string("cannot decode the ") + format + " picture: ";
    std::vector<unsigned char> start(std::size_t(std::min<std::int64_t>(input.size(), 1 << 20)));
    if (!input.seek_to(0)) {
        why = failed + input.error;
        return false;
    }
    // Cut to what was really read, so that the buffer's unused zeros are not parsed as boxes.
    start.resize(input.read(start.data(), start.size()));
    primary = primary_of(Bytes{start.data(), start.size()});
    if (!input.seek_to(0)) {
        why = failed + input.error;
        return false;
    }
    if (primary.nested) {
        why = failed + "it is a grid of grids, which photos never are";
        return false;
    }
    // True does not mean that the transforms were found: primary.read tells that.
    return true;
}

HeifPrimary primary_of(const Bytes& file)
{
    HeifPrimary transforms;
    IsoBox meta, pitm, iprp, ipco, ipma;
    if (!find_box(file, 0, file.size, "meta", meta) || !find_box(file, meta.start() + 4, meta.stop(), "pitm", pitm) ||
        !file.has(pitm.start(), 8)) {
        return transforms;
    }
    const std::uint32_t primary =
        file.u8(pitm.start()) != 0 ? file.be32(pitm.start() + 4) : std::uint32_t(file.be16(pitm.start() + 4));
    // Done before the properties are looked for, so tiles and nested are set even where a later
    // step returns with read still false.
    read_inputs(file, meta, primary, transforms);
    if (!find_box(file, meta.start() + 4, meta.stop(), "iprp", iprp) ||
        !find_box(file, iprp.start(), iprp.stop(), "ipco", ipco) ||
        !find_box(file, iprp.start(), iprp.stop(), "ipma", ipma) || !file.has(ipma.start(), 8)) {
        return transforms;
    }
    // Every box is kept, whatever its type, because ipma counts them all: leaving one out would
    // shift the indices after it.
    std::vector<IsoBox> properties;
    IsoBox property;
    for (std::size_t at = ipco.start(); read_box(file, at, ipco.stop(), property) && property.ends_by(ipco.stop());
         at = property.stop()) {
        properties.push_back(property);
    }
    const int version = file.u8(ipma.start());
    const bool wide_indices = (file.be32(ipma.start()) & 1) != 0;
    const std::uint32_t entries = file.be32(ipma.start() + 4);
    std::size_t at = ipma.start() + 8;
    // The entry count comes from the file, but the bounds checks end the loop at the first entry
    // that does not fit.
    for (std::uint32_t entry = 0; entry < entries; ++entry) {
        const std::size_t id_bytes = version < 1 ? 2 : 4;
        if (!file.has(at, id_bytes + 1) || at + id_bytes + 1 > ipma.stop()) {
            return transforms;
        }
        const std::uint32_t item = version < 1 ? std::uint32_t(file.be16(at)) : file.be32(at);
        const int count = file.u8(at + id_bytes);
        at += id_bytes + 1;
        const std::size_t index_bytes = wide_indices ? 2 : 1;
        if (!file.has(at, std::size_t(count) * index_bytes) || at + std::size_t(count) * index_bytes > ipma.stop()) {
            return transforms;
        }
        // Entries vary in length, so another item's indices must be stepped over to reach the next
        // entry: three wide ones take 6 bytes.
        if (item != primary) {
            at += std::size_t(count) * index_bytes;
            continue;
        }
        int turns = 0, mirror = -1;
        for (int i = 0; i < count; ++i, at += index_bytes) {
            // The top bit marks a property as essential and is masked off. Indices count from 1,
            // so a byte of 0x83 gives 3, which is properties[2].
            const std::size_t index =
                wide_indices ? std::size_t(file.be16(at) & 0x7FFF) : std::size_t(file.u8(at) & 0x7F);
            if (index == 0 || index > properties.size()) {
                continue; // no property
            }
            const IsoBox& found = properties[index - 1];
            if (found.is("clap")) {
                transforms.cropped = true;
            } else if (found.is("irot") && file.has(found.start(), 1)) {
                // orientation_of_turns takes the turn first, so the opposite order is left unread:
                // orientation stays 1, though cropped may already be set.
                if (mirror >= 0) {
                    return transforms; // a turn after a mirror
                }
                turns = file.u8(found.start()) & 3;
            } else if (found.is("imir") && file.has(found.start(), 1)) {
                mirror = file.u8(found.start()) & 1;
            }
        }
        // One turn and mirror 1 give left_right[1], orientation 7; an item with neither gives 1.
        transforms.orientation = orientation_of_turns(turns, mirror);
        transforms.read = true;
        return transforms;
    }
    return transforms;
}
