// libheif and libavif on Linux, loaded with dlopen when a HEIC or AVIF is met, so the program
// maps them (and the encoders Debian's builds of them pull in) only for such a picture. Which
// libraries, and the packages that hold them, the build names (RIPPLES_HEIF_LIBRARY...).

#include "avif_functions.h"
#include "decoders.h"
#include "video_libraries.h"

#include <dlfcn.h>

namespace {

// A library as the decoders ask for it: which, the package that holds it, and the version its
// functions are first all there in.
struct Library {
    const char* format;
    const char* file;
    const char* package;
    const char* least_version;
};

// A library's functions, found once with find_all(handle, functions, missing); a failure is
// kept as its one line.
template <typename Functions, typename FindAll>
const Functions* loaded(const Library& library, FindAll find_all, std::string& why)
{
    static Functions functions;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        const std::string cannot = std::string("cannot decode the ") + library.format + " picture: ";
        void* handle = dlopen(library.file, RTLD_NOW | RTLD_LOCAL);
        std::string missing;
        if (handle == nullptr) {
            failure = cannot + library.file + " cannot be loaded; install Debian's package " + library.package;
        } else if (find_all(handle, functions, missing); !missing.empty()) {
            failure = cannot + "its library has no " + missing + "; install Debian's package " + library.package +
                      " of " + library.least_version + " or later";
        }
    }
    if (!failure.empty()) {
        why = failure;
        return nullptr;
    }
    return &functions;
}

// The function of that name into function, or its name into missing, the first one missing.
template <typename Function>
void find(void* handle, Function& function, const char* name, std::string& missing)
{
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (function == nullptr && missing.empty()) {
        missing = name;
    }
}

#define RIPPLES_FIND(name) find(handle, functions.name, #name, missing);

} // namespace

const HeifFunctions* heif_functions(std::string& why)
{
    const Library heif{"HEIC", RIPPLES_HEIF_LIBRARY, RIPPLES_HEIF_PACKAGE, "1.15"};
    return loaded<HeifFunctions>(
        heif, [](void* handle, HeifFunctions& functions, std::string& missing) { RIPPLES_HEIF_FUNCTIONS(RIPPLES_FIND) },
        why);
}

const AvifFunctions* avif_functions(std::string& why)
{
    const Library avif{"AVIF", RIPPLES_AVIF_LIBRARY, RIPPLES_AVIF_PACKAGE, "0.11"};
    return loaded<AvifFunctions>(
        avif, [](void* handle, AvifFunctions& functions, std::string& missing) { RIPPLES_AVIF_FUNCTIONS(RIPPLES_FIND) },
        why);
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
