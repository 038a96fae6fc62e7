// libheif's functions, as the HEIC decoder calls them (libavif's: avif_functions.h). Where the system
// loads libraries when asked (unix_video_libraries.cpp), they are loaded with the first such
// picture met, or before a decoding process shuts itself in, so a program shown a JPEG never
// maps them, nor the encoders Debian's builds of them bring; where it does not
// (linked_heif.cpp: Windows, and the page's worker), they are linked in.
#pragma once

#include <libheif/heif.h>

#include <string>

#define RIPPLES_HEIF_FUNCTIONS(F)                                                                                      \
    F(heif_context_alloc)                                                                                              \
    F(heif_context_free)                                                                                               \
    F(heif_context_set_max_decoding_threads)                                                                           \
    F(heif_context_set_maximum_image_size_limit)                                                                       \
    F(heif_context_get_primary_image_handle)                                                                           \
    F(heif_context_read_from_reader)                                                                                   \
    F(heif_decode_image)                                                                                               \
    F(heif_decoding_options_alloc)                                                                                     \
    F(heif_decoding_options_free)                                                                                      \
    F(heif_image_get_bits_per_pixel_range)                                                                             \
    F(heif_image_get_chroma_format)                                                                                    \
    F(heif_image_get_colorspace)                                                                                       \
    F(heif_image_get_height)                                                                                           \
    F(heif_image_get_nclx_color_profile)                                                                               \
    F(heif_image_get_plane_readonly)                                                                                   \
    F(heif_image_get_primary_height)                                                                                   \
    F(heif_image_get_primary_width)                                                                                    \
    F(heif_image_get_width)                                                                                            \
    F(heif_image_handle_get_height)                                                                                    \
    F(heif_image_handle_get_nclx_color_profile)                                                                        \
    F(heif_image_handle_get_raw_color_profile)                                                                         \
    F(heif_image_handle_get_raw_color_profile_size)                                                                    \
    F(heif_image_handle_get_width)                                                                                     \
    F(heif_image_handle_is_premultiplied_alpha)                                                                        \
    F(heif_image_handle_release)                                                                                       \
    F(heif_image_has_channel)                                                                                          \
    F(heif_image_release)                                                                                              \
    F(heif_nclx_color_profile_free)

#define RIPPLES_FUNCTION_FIELD(name) decltype(&::name) name = nullptr;

struct HeifFunctions {
    RIPPLES_HEIF_FUNCTIONS(RIPPLES_FUNCTION_FIELD)
};

// libheif's functions, or nullptr with the one line that says why they cannot be had (the
// library and the package to install).
const HeifFunctions* heif_functions(std::string& why);
