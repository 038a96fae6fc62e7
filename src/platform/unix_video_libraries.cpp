// libheif and libavif on Linux, loaded with dlopen when a HEIC or AVIF is met, so the program
// maps them (and the encoders Debian's builds of them pull in) only for such a picture. Which
// libraries, and the packages that hold them, the build names (RIPPLES_HEIF_LIBRARY...).

#include "avif_functions.h"
#include "decoders.h"
#include "video_libraries.h"

#include <dlfcn.h>

namespace {

// The library's functions, found once; a failure is kept as its one line.
template <typename Functions>
struct Loaded {
    Functions functions;
    std::string failure;
    bool tried = false;
};

void* open_library(const char* format, const char* library, const char* package, std::string& failure)
{
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        failure = std::string("cannot decode the ") + format + " picture: " + library +
                  " cannot be loaded; install Debian's package " + package;
    }
    return handle;
}

template <typename Function>
bool find(void* handle, Function& function, const char* name, std::string& failure)
{
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (function == nullptr && failure.empty()) {
        failure = std::string("its library has no ") + name;
    }
    return function != nullptr;
}

} // namespace

const HeifFunctions* heif_functions(std::string& why)
{
    static Loaded<HeifFunctions> heif;
    if (!heif.tried) {
        heif.tried = true;
        if (void* handle = open_library("HEIC", RIPPLES_HEIF_LIBRARY, RIPPLES_HEIF_PACKAGE, heif.failure)) {
            std::string missing;
#define RIPPLES_FIND(name) find(handle, heif.functions.name, #name, missing);
            RIPPLES_HEIF_FUNCTIONS(RIPPLES_FIND)
#undef RIPPLES_FIND
            if (!missing.empty()) {
                heif.failure = "cannot decode the HEIC picture: " + missing + "; install Debian's package " +
                               RIPPLES_HEIF_PACKAGE " of 1.15 or later";
            }
        }
    }
    if (!heif.failure.empty()) {
        why = heif.failure;
        return nullptr;
    }
    return &heif.functions;
}

const AvifFunctions* avif_functions(std::string& why)
{
    static Loaded<AvifFunctions> avif;
    if (!avif.tried) {
        avif.tried = true;
        if (void* handle = open_library("AVIF", RIPPLES_AVIF_LIBRARY, RIPPLES_AVIF_PACKAGE, avif.failure)) {
            std::string missing;
#define RIPPLES_FIND(name) find(handle, avif.functions.name, #name, missing);
            RIPPLES_AVIF_FUNCTIONS(RIPPLES_FIND)
#undef RIPPLES_FIND
            if (!missing.empty()) {
                avif.failure = "cannot decode the AVIF picture: " + missing + "; install Debian's package " +
                               RIPPLES_AVIF_PACKAGE " of 0.11 or later";
            }
        }
    }
    if (!avif.failure.empty()) {
        why = avif.failure;
        return nullptr;
    }
    return &avif.functions;
}

void load_video_library_for(std::string_view first)
{
    std::string why; // said when the decoder asks
    switch (video_format_of(first)) {
    case VideoFormat::heic:
        heif_functions(why);
        break;
    case VideoFormat::avif:
        avif_functions(why);
        break;
    case VideoFormat::none:
        break;
    }
}
