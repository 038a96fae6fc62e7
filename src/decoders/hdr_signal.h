// A picture's HDR colour signal (PQ or HLG, as HDR phone cameras and editors tag AVIF and HEIC)
// brought to sRGB as Chromium shows it on an ordinary display: the light of each pixel in
// BT.2020's primaries, HLG's through its reference display of 1000 cd/m2, then one scale for
// its three colours from the brightest of them, by Chromium's curve (measured): up to 200 cd/m2
// light / 406 of white (a reference white of 203 at half), then a knee that is white at 1000.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class HdrSignal {
  public:
    enum class Transfer { pq, hlg };
    // The primaries as CIE xy: white, red, green, blue.
    using Primaries = std::array<double, 8>;

    HdrSignal(Transfer transfer, const Primaries& primaries);
    // count pixels of 16-bit signal samples into 16-bit sRGB ones.
    void to_srgb(const std::uint16_t* in, std::uint16_t* out, std::size_t count) const;

    // The fraction of white Chromium shows a grey of so many cd/m2 as.
    static double shown(double nits);

  private:
    using Matrix = std::array<std::array<double, 3>, 3>;
    Transfer transfer_;
    bool in_bt2020_; // the primaries are BT.2020's, so to_bt2020_ is not needed
    Matrix to_bt2020_, to_srgb_;
    std::vector<float> light_;           // each signal's light: cd/m2 for PQ, scene light for HLG
    std::vector<float> shown_;           // shown(n) for each whole n from 200 to 1000 cd/m2
    std::vector<std::uint16_t> encoded_; // sRGB's signal of each light in 1/65535 of white
};
