// A picture the platform decodes whole, whose size the program reads from its header first
// (through_platform.cpp), for a browser's formats (browser.cpp).
#pragma once

#include "bytes.h"
#include "decoders.h"

// A decoder that reads its header itself and has the platform decode the picture whole (a
// browser's JPEG, PNG and GIF; through_platform.cpp): header reads the picture's size from the file's
// start, of which at most the first bytes_needed bytes are given it, as many as it turns out to
// need.
using HeaderReader = bool (*)(const Bytes& file, StoredPicture& picture, std::string& why);
std::unique_ptr<PictureDecoder> decoder_through_platform(std::unique_ptr<PictureInput> input,
                                                         const PlatformDecoder& platform, const char* format,
                                                         HeaderReader header, std::size_t bytes_needed);

// The reason the page's check gives a TIFF or a HEIC, which browsers do not show: they are for
// the page's worker, which decodes them with the desktop's own decoders (web_worker.cpp), and
// the page hands them over (web.cpp).
inline constexpr const char* FOR_THE_WORKER = "a TIFF or HEIC picture, which the page's worker decodes, not the page";
