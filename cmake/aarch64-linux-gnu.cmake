# Debian arm64 (Raspberry Pi 4 and 5, other 64-bit ARM boards) from an amd64 Debian: the
# cross compiler of g++-aarch64-linux-gnu, the arm64 libraries from a folder of unpacked
# Debian packages (RIPPLES_SYSROOT, made by scripts/build-arm64), and qemu-user to run what
# the build and the tests start.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

if(NOT RIPPLES_SYSROOT)
  message(FATAL_ERROR "Give the arm64 sysroot with -DRIPPLES_SYSROOT=... (scripts/build-arm64 makes one)")
endif()
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RIPPLES_SYSROOT)
set(CMAKE_SYSROOT ${RIPPLES_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${RIPPLES_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR} ${RIPPLES_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${RIPPLES_SYSROOT}/usr/share/pkgconfig)

# The sysroot's own libraries, never the host's multiarch ones: two C libraries mixed in one
# process can hang it.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L ${RIPPLES_SYSROOT})
