// Rows of a picture a video codec decoded (HEIC's HEVC, AVIF's AV1): Y, Cb and Cr planes of 8
// to 16 bits, chroma at full, half or quarter resolution, turned into RGB by the matrix its
// colour signal names, in integers alone so every machine gives the same bytes: 8-bit RGB, or
// 16-bit where its profile takes 16 (an HDR signal).
#pragma once

#include "decoders.h"

#include <cstdint>
#include <optional>
#include <vector>

struct YuvPlanes {
    int width = 0, height = 0;
    int depth = 8;                      // bits a sample, 8 to 16, each held in one or two bytes
    int chroma_shift_x = 1;             // 0 for 4:4:4, 1 for 4:2:2 and 4:2:0
    int chroma_shift_y = 1;             // 1 for 4:2:0 only
    bool grey = false;                  // Y alone (4:0:0)
    bool full_range = false;            // else Y from 16 to 235, chroma from 16 to 240 (at 8 bits)
    int matrix = 2;                     // the matrix coefficients code of ISO/IEC 23091-2
    const std::uint8_t* planes[3] = {}; // Y, Cb, Cr
    std::ptrdiff_t strides[3] = {};     // bytes from one row to the next
    const std::uint8_t* alpha = nullptr;
    std::ptrdiff_t alpha_stride = 0;
    int alpha_depth = 8;
    bool premultiplied = false; // colours already multiplied by their alpha
};

class YuvRows {
  public:
    // The planes must stay as they are until the last row is read.
    YuvRows(const YuvPlanes& planes, const ColourProfile* profile);
    const Pixel* read_row();

  private:
    int sample(int plane, int x, int y) const;
    // Chroma at full resolution for row y: each output pixel weighs its nearest chroma sample
    // 3 to 1 against the next one along each halved axis, as chroma sits between the pixels.
    void upsample(int plane, int y, std::vector<int>& out) const;

    YuvPlanes planes_;
    int next_row_ = 0;
    // Fixed point, 20 fraction bits: what Y and the two chroma differences add to each colour.
    std::int64_t y_scale_ = 0, r_from_cr_ = 0, g_from_cb_ = 0, g_from_cr_ = 0, b_from_cb_ = 0;
    int y_offset_ = 0, chroma_offset_ = 0;
    bool identity_ = false, ycgco_ = false;
    std::vector<int> cb_, cr_;
    template <typename Sample>
    void fill_row(int y, Sample* samples);

    bool wide_ = false;                  // 16-bit samples
    std::vector<std::uint16_t> samples_; // a row's RGB or RGBA samples, 8 or 16 bits each
    std::optional<SampleRows> rows_;
};
