// The picture: the background under the water, filled through its decoder.

#include "picture.h"
#include "fit.h"
#include "ripples.h"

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
