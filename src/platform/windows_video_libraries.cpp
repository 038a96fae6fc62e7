// libheif on Windows, linked into the one program: its functions are there from the start.
// (This build reads no AVIF.)

#include "video_libraries.h"

const HeifFunctions* heif_functions(std::string&)
{
#define RIPPLES_LINKED(name) .name = &::name,
    static const HeifFunctions linked{RIPPLES_HEIF_FUNCTIONS(RIPPLES_LINKED)};
#undef RIPPLES_LINKED
    return &linked;
}
