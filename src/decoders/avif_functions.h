// libavif's functions, as the AVIF decoder calls them, loaded as libheif's are
// (video_libraries.h); there is no AVIF where libavif is not built.
#pragma once

#include "video_libraries.h"

#include <avif/avif.h>

#define RIPPLES_AVIF_FUNCTIONS(F)                                                                                      \
    F(avifDecoderCreate)                                                                                               \
    F(avifDecoderDestroy)                                                                                              \
    F(avifDecoderNextImage)                                                                                            \
    F(avifDecoderParse)                                                                                                \
    F(avifDecoderSetIO)                                                                                                \
    F(avifResultToString)

struct AvifFunctions {
    RIPPLES_AVIF_FUNCTIONS(RIPPLES_FUNCTION_FIELD)
};

// libavif's functions, or nullptr with the one line that says why they cannot be had.
const AvifFunctions* avif_functions(std::string& why);
