// Planning a picture's decoding from what its decoder read in the header: the one place that
// decides what is refused, how it stands and how far it is shrunk as it is decoded.

#include "fit.h"
#include "picture.h"

#include <cstdio>

namespace {

// Turns what a decoder read from the header into a plan or a refusal. plan_picture bounds the
// sides first, because the later narrowing to int and the division in at_most rely on it, then
// picks the reduction and measures the reduced size against the limit for the way the picture is
// held. Tiles and coefficients have limits of their own. small_enough_to_read stands apart and
// looks only at the file's length.
std::string megabytes(std::int64_t bytes)
{
    // Rounds up: 1048577 bytes give 2 MB.
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

std::string megapixels(long long pixels)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f megapixels", double(pixels) / 1e6);
    return text;
}

std::string size_of(const StoredPicture& picture)
{
    return std::string("the ") + picture.format + " picture is " + std::to_string(picture.width) + " x " +
           std::to_string(picture.height) + " pixels";
}

// Each side may be up to 2^32 or more: the product is not formed where it could overflow.
bool at_most(const StoredPicture& picture, long long pixels)
{
    // The height must not be zero. Rounding down keeps the test exact: with 100 pixels and height
    // 30, width 3 passes and 4 does not.
    return picture.width <= pixels / picture.height;
}

} // namespace

// The plan is complete only on true; a refusal may come after reduction is set.
bool plan_picture(const StoredPicture& picture, PicturePlan& plan, std::string& why)
{
    if (picture.width <= 0 || picture.height <= 0) {
        why = size_of(picture) + ", it has none to show";
        return false;
    }
    if (picture.width > LONGEST_SIDE || picture.height > LONGEST_SIDE) {
        why = size_of(picture) + ", more than the " + std::to_string(LONGEST_SIDE) + " a side may have";
        return false;
    }
    using Holding = StoredPicture::Holding;
    const int width = int(picture.width), height = int(picture.height);
    // Sides round up when reduced: 1001 at a reduction of 8 is held as 126.
    plan.reduction = picture.shrinks ? largest_reduction(width, height, picture.orientation) : 1;
    // What is held is the picture as it is decoded, shrunk where it is.
    const StoredPicture held{.width = (width + plan.reduction - 1) / plan.reduction,
                             .height = (height + plan.reduction - 1) / plan.reduction};
    const long long largest = picture.holding == Holding::rows            ? LARGEST_ROWS_PICTURE
                              : picture.holding == Holding::decoded_first ? LARGEST_WHOLE_PICTURE
                              : picture.holding == Holding::planes        ? LARGEST_PLANES_PICTURE
                                                                          : LARGEST_BROWSER_PICTURE;
    if (!at_most(held, largest)) {
        why = size_of(picture) + ", more than the " + megapixels(largest) + " it may have here";
        // An RLE BMP, for example, adds "; saved without RLE it may be larger".
        if (picture.holding != Holding::rows && picture.row_by_row_if != nullptr) {
            why += std::string("; ") + picture.row_by_row_if + " it may be larger";
        }
        return false;
    }
    // Tiles are measured at their stored size, whatever the reduction; a side of zero or less
    // skips the test, and so the division.
    if (picture.tile_width > 0 && picture.tile_height > 0 &&
        !at_most({.width = picture.tile_width, .height = picture.tile_height}, LARGEST_WHOLE_PICTURE)) {
        why = size_of(picture) + " in tiles of " + std::to_string(picture.tile_width) + " x " +
              std::to_string(picture.tile_height) + ", more than the " + megapixels(LARGEST_WHOLE_PICTURE) +
              " a tile may have here";
        return false;
    }
    if (picture.coefficient_bytes > LARGEST_COEFFICIENTS) {
        why = size_of(picture) + " and progressive: it needs " + megabytes(picture.coefficient_bytes) +
              ", more than the " + megabytes(LARGEST_COEFFICIENTS) + " a picture may take";
        return false;
    }
    // Orientations outside 2 to 8 count as upright. A bottom-up BMP has 4, so it never fits
    // already, even at grid size.
    plan.already_fits =
        (picture.orientation < 2 || picture.orientation > 8) && width == GRID_WIDTH && height == GRID_HEIGHT;
    return true;
}

bool small_enough_to_read(long long file_size, std::size_t largest, std::string& why)
{
    // Exactly the largest size passes.
    if (file_size <= static_cast<long long>(largest)) {
        return true;
    }
    why = "the file is " + std::to_string(file_size) + " bytes, more than the " + std::to_string(largest) +
          " a picture may take";
    return false;
}
