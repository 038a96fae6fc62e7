// The formats the page's browser decodes itself (JPEG, PNG, GIF, WebP, AVIF), as the page's
// worker sees them: never handed to it, and refused there should one be.

#include "decoders.h"

namespace {

std::unique_ptr<PictureDecoder> left_to_page()
{
    return refused_decoder("a picture the browser decodes itself, which the page's worker does not read");
}

} // namespace

std::unique_ptr<PictureDecoder> jpeg_decoder(std::unique_ptr<PictureInput>, const PlatformDecoder&)
{
    return left_to_page();
}

std::unique_ptr<PictureDecoder> png_decoder(std::unique_ptr<PictureInput>, const PlatformDecoder&)
{
    return left_to_page();
}

std::unique_ptr<PictureDecoder> gif_decoder(std::unique_ptr<PictureInput>, const PlatformDecoder&)
{
    return left_to_page();
}

std::unique_ptr<PictureDecoder> webp_decoder(std::unique_ptr<PictureInput>, const PlatformDecoder&)
{
    return left_to_page();
}

std::unique_ptr<PictureDecoder> avif_decoder(std::unique_ptr<PictureInput>, const PlatformDecoder&)
{
    return left_to_page();
}
