// How a HEIF file (HEIC, AVIF) turns its primary image, read from the properties its meta box
// gives it (ipco, ipma): its irot and imir as an Exif orientation, for the fit to apply.
#pragma once

#include "bytes.h"

// The Exif orientation that turns a stored image as an irot of turns anticlockwise quarter turns
// and then an imir do (mirror: -1 for none, 0 for top and bottom exchanged, 1 for left and
// right).
int orientation_of_turns(int turns, int mirror);

struct HeifTransforms {
    bool read = false;    // false where the meta box could not be read, or says what is not read here
    int orientation = 1;  // its irot, then its imir
    bool cropped = false; // a clap crops it
};

// What the file's first bytes say of its primary image; not read where its properties are in
// another order than irot before imir.
HeifTransforms primary_transforms(const Bytes& file);
