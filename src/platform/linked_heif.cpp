// libheif linked into the program (on Windows, as a DLL beside it; in the page's worker,
// compiled in): its functions are there from the start.

#include "video_libraries.h"

const HeifFunctions* heif_functions(std::string&)
{
#define RIPPLES_LINKED(name) .name = &::name,
    static const HeifFunctions linked{RIPPLES_HEIF_FUNCTIONS(RIPPLES_LINKED)};
#undef RIPPLES_LINKED
    return &linked;
}
