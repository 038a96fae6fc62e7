// Fitting a picture to the window. A picture of any size fills the window as a wallpaper's
// "zoom" does: turned upright by its EXIF orientation, scaled by the one factor that covers
// 500 x 300, and the overflow cut evenly from both sides (an odd pixel from the right or the
// bottom). Each output pixel is a Lanczos-3 filter of the source pixels around its centre
// (three output pixels each side when reducing, three source pixels when enlarging; the edges
// held), separably along each axis, with weights computed in integers alone and values
// filtered as stored, so every machine gives the same bytes. A 500 x 300 picture stored
// upright is copied as it is.
#pragma once

#include "grid.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The largest of 1, 2, 4 and 8 that a JPEG decoder may first shrink the picture by, each side
// rounded up, and still cover the window twice over, which the filter needs to stay sharp and
// free of moire.
int largest_reduction(int width, int height, int orientation);

// One stored axis of a fit: source pixels along it, the whole picture's length along it once
// scaled, the scaled pixels cut from its start upright, the window's pixels along it, and
// whether it runs from the right or the bottom once upright.
struct FitAxis {
    int source;
    std::int64_t scaled, crop;
    int out;
    bool reversed;
};

// Lanczos-3 at x (28 fraction bits), in units of 1/2^30: the filter's weight at a distance x.
std::int64_t lanczos3(std::int64_t x);

// For each output pixel along an axis, the run of source pixels it reads and their weights,
// which add up to total for every output pixel. Runs begin and end in order along the axis.
struct FitTaps {
    explicit FitTaps(const FitAxis& axis);
    std::size_t outputs() const { return first.size(); }
    std::size_t count(std::size_t i) const { return start[i + 1] - start[i]; }
    int last(std::size_t i) const { return first[i] + int(count(i)) - 1; }
    const std::int32_t* weights_of(std::size_t i) const { return weights.data() + start[i]; }
    std::vector<int> first;         // output pixel i reads first[i] to last(i)
    std::vector<std::size_t> start; // where its weights begin, and one past the last output's
    std::vector<std::int32_t> weights;
    std::int64_t total = 1;
};

// Fills background from a picture given row by row as stored, top row first, as a decoder
// gives them: background is written whole once the last row has come, and not at all before,
// so a decode that fails part-way leaves it as it was. Holds a few megabytes of sums.
class PictureFit {
  public:
    PictureFit(int width, int height, int orientation);
    void add_row(const Pixel* row); // width pixel words

  private:
    void fit_row(const Pixel* row);
    void sum_across(const Pixel* row);
    void write_row(std::size_t j);

    int height_;
    int orientation_;
    FitTaps across_, down_;
    bool copied_;                        // 500 x 300 and upright: rows are copied
    int next_row_ = 0;                   // the next source row
    std::size_t first_open_ = 0;         // the first output row not yet written
    std::vector<std::int32_t> channels_; // one source row's red, then green, then blue values
    std::vector<std::int64_t> row_sums_; // one source row's sums, three channels an output pixel
    std::vector<std::int64_t> sums_;     // every output pixel's sums so far, stored order
    std::vector<Pixel> fitted_;          // the window's pixels, upright, until the last row
};
