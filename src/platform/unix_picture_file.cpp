// Finding the picture file on the Unix desktop: the working directory's, else the one installed
// with the program.

#include "platform.h"

#include <cerrno>
#include <sys/stat.h>

std::string picture_file(const char* name)
{
    struct stat info {};
    if (lstat(name, &info) == 0 || errno != ENOENT) {
        return name;
    }
    const std::string installed = std::string(RIPPLES_DATA_FOLDER) + "/" + name;
    return lstat(installed.c_str(), &info) == 0 ? installed : name;
}
