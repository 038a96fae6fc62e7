# 64-bit Windows from an amd64 Debian: Debian's MinGW-w64 cross compiler, the libraries that
# scripts/build-windows builds from Debian's sources into RIPPLES_WINDOWS_PREFIX, and Wine to
# run what the build and the tests start.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT RIPPLES_WINDOWS_PREFIX)
  message(FATAL_ERROR "Give the libraries' prefix with -DRIPPLES_WINDOWS_PREFIX=... (scripts/build-windows makes one)")
endif()
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RIPPLES_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${RIPPLES_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${RIPPLES_WINDOWS_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Every program is one .exe that imports only Windows' own DLLs and the LGPL libraries' (SDL,
# libheif, libde265), whose DLLs hold their own runtimes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
