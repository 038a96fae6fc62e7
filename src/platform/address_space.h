// The address space a Linux process has mapped now, for the checks made against its limit
// (ulimit -v) before work that would fail under it without a word.
#pragma once

#include <cstdint>
#include <cstdio>
#include <unistd.h>

// In bytes; 0 where /proc cannot say.
inline std::int64_t address_space_now()
{
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "re");
    const bool read = statm != nullptr && std::fscanf(statm, "%ld", &pages) == 1;
    if (statm != nullptr) {
        std::fclose(statm);
    }
    return read ? std::int64_t(pages) * sysconf(_SC_PAGESIZE) : 0;
}
