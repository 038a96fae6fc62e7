// The picture: the background under the water, filled through a decoder, and the shaded
// frame drawn over it.

#include "paths.h"
#include "ripples.h"

#include <algorithm>

alignas(64) Pixel background[GRID_CELLS]; // aligned as the height buffers are

bool plan_background(PictureDecoder& decoder, StoredPicture& picture, PicturePlan& plan, std::string& why)
{
    return decoder.read_header(picture, why) && plan_picture(picture, plan, why);
}

bool decode_background(PictureDecoder& decoder, const StoredPicture& picture, const PicturePlan& plan, std::string& why)
{
    int width = 0, height = 0;
    if (!decoder.start(plan, width, height, why)) {
        return false;
    }
    PictureFit fit(width, height, picture.orientation);
    for (int r = 0; r < height; ++r) {
        const Pixel* row = decoder.read_row(why);
        if (row == nullptr) {
            return false;
        }
        fit.add_row(row);
    }
    return true;
}

bool load_background(PictureDecoder& decoder, std::string& why)
{
    StoredPicture picture;
    PicturePlan plan;
    return plan_background(decoder, picture, plan, why) && decode_background(decoder, picture, plan, why);
}

static Pixel shade_pixel(Pixel under, int shade)
{
    const int red = std::clamp(static_cast<int>(under >> 16 & 0xFF) + shade, 0, BRIGHTEST);
    const int green = std::clamp(static_cast<int>(under >> 8 & 0xFF) + shade, 0, BRIGHTEST);
    const int blue = std::clamp(static_cast<int>(under & 0xFF) + shade, 0, BRIGHTEST);
    return static_cast<Pixel>(red << 16 | green << 8 | blue);
}

void shade_frame(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch)
{
    chosen_path().shade(field, picture, pixels, pitch);
}

void shade_frame_plain(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch)
{
    for (int r = DRAWN_FIRST_ROW; r <= DRAWN_LAST_ROW; ++r) {
        const std::int16_t* __restrict heights = field + r * GRID_WIDTH;
        const Pixel* __restrict under = picture + r * GRID_WIDTH;
        Pixel* __restrict out = reinterpret_cast<Pixel*>(static_cast<unsigned char*>(pixels) + r * pitch);
        // The slope to the right, in 16 bits, brightens or darkens all three channels alike.
        for (int c = DRAWN_FIRST_COLUMN; c <= DRAWN_LAST_COLUMN; ++c) {
            out[c] = shade_pixel(under[c], static_cast<std::int16_t>(heights[c] - heights[c + 1]));
        }
    }
}
