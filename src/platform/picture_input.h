// What the platforms' files share to open the picture (picture_input.cpp): the three calls on
// a file's descriptor each system gives in its own way (posix_file.cpp, windows.cpp), and the
// decoder each platform has of its own (decode_sdl_image.cpp, windows.cpp, web.cpp).
#pragma once

#include "decoders.h"

#include <cstdint>
#include <memory>

// Reads up to most bytes from the descriptor's place in the file, in one call of the system's:
// the bytes read, 0 at the end, or -1 with errno set on a failure.
std::int64_t read_descriptor(int fd, unsigned char* into, std::size_t most);
// Moves the descriptor's place in the file; false, with errno set, where it cannot.
bool seek_descriptor(int fd, std::int64_t position);
void close_descriptor(int fd);

// The input over an open descriptor of a regular file of size bytes, which it then owns.
std::unique_ptr<PictureInput> descriptor_input(int fd, std::int64_t size);

// What the platform decodes whole itself, for the decoder of the named file.
PlatformDecoder platform_decoder(const char* file_name);
