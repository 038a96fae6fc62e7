// AVIF where there is no libavif to decode it (Windows, whose libraries are built from Debian's
// sources, and the archive serves none of libavif's).

#include "decoders.h"

std::unique_ptr<PictureDecoder> avif_decoder(std::unique_ptr<PictureInput>, const PlatformDecoder&)
{
    return refused_decoder("an AVIF picture, which this build does not read; save it as JPEG or PNG");
}
