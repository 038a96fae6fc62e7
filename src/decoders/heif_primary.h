// What a HEIF file's (HEIC's, AVIF's) meta box says of its primary image: how its properties
// (ipco, ipma) turn it, its irot and imir as an Exif orientation for the fit to apply, and how
// many tiles make it (a grid's, by iinf and iref), for the decoder's threads, and whether it is
// derived from images derived themselves.
#pragma once

#include "bytes.h"
#include "decoders.h"

#include <cstdint>
#include <string>

// The Exif orientation that turns a stored image as an irot of turns anticlockwise quarter turns
// and then an imir do (mirror: -1 for none, 0 for top and bottom exchanged, 1 for left and
// right).
int orientation_of_turns(int turns, int mirror);

struct HeifPrimary {
    bool read = false;       // false where its properties could not be read, or say what is not read here
    int orientation = 1;     // its irot, then its imir
    bool cropped = false;    // a clap crops it
    std::uint32_t tiles = 1; // a grid's tiles, or 1
    // A grid or an overlay made of grids or overlays, which HEIF's profile for photos (MIAF)
    // does not allow: each level a decoder follows multiplies its work and its threads.
    bool nested = false;
};

// What the file's first bytes say of its primary image; its transforms not read where its
// properties are in another order than irot before imir.
HeifPrimary primary_of(const Bytes& file);
// The same of the input's first megabyte, the input left at its start; false, with the reason
// for the format named, where it cannot be read or is nested.
bool primary_of(PictureInput& input, const char* format, HeifPrimary& primary, std::string& why);
