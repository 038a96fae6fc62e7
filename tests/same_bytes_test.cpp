// The same bytes on every platform for the formats decoded by their libraries that a browser
// decodes itself, JPEG, PNG, GIF and WebP (TIFF and HEIC: same_bytes_tiff_heic_test.cpp; AVIF:
// same_bytes_avif_test.cpp): small pictures of the odd cases each format has, made with the
// libraries that read them where the test cannot write them itself, or kept as ImageMagick
// made them.

#include "digests.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <jpeglib.h>
#include <lcms2.h>

namespace {

// Samples of 8 bits, row by row from the top with a pixel's channels side by side and no padding,
// so bytes holds width * height * components values.
struct Samples {
    int width, height, components;
    Bytes bytes;
};

// Smooth gradients with a little noise, as photos are, in any number of channels.
Samples photo(int width, int height, int components, std::uint64_t seed)
{
    // The picture depends on the seed and on the order of the draws below, one for each sample.
    // Reordering the loops would change the pictures and so their stored digests.
    TestRandom random{seed};
    Samples samples{width, height, components, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c) {
                // Channel 0 rises by about 40 across and 200 down, channel 1 by 90 and 140,
                // channel 2 by 140 and 80, channel 3 by 190 and 20. The noise adds 0 to 23, and a
                // sum past 255 wraps round: 261 becomes 5.
                const int value = (x * (40 + 50 * c) / width + y * (200 - 60 * c) / height + random.below(24)) % 256;
                samples.bytes.push_back(static_cast<unsigned char>(value));
            }
        }
    }
    return samples;
}

// A JPEG made with the library the demo decodes with: its output is the same everywhere, as
// libjpeg-turbo's integer DCT is exact.
Bytes encode_jpeg(const Samples& samples, J_COLOR_SPACE space, bool progressive, const Bytes& exif = {},
                  const Bytes& icc = {})
{
    jpeg_compress_struct encoder{};
    jpeg_error_mgr errors{};
    // The error handler must be in place before the encoder is created, as creating it can already
    // report an error.
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    // A null pointer and a size of 0 make the library allocate the output buffer, and replace it
    // with a larger one as needed; both variables are final only after jpeg_finish_compress.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &out, &size);
    encoder.image_width = JDIMENSION(samples.width);
    encoder.image_height = JDIMENSION(samples.height);
    encoder.input_components = samples.components;
    encoder.in_color_space = space;
    // The defaults are chosen from the input colour space, so that is set before; quality and
    // progression change what the defaults set, so they come after.
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, 90, TRUE);
    if (progressive) {
        jpeg_simple_progression(&encoder);
    }
    jpeg_start_compress(&encoder, TRUE);
    // Exif and the profile are markers of their own, which the library takes only between the
    // start of compression and the first row.
    if (!exif.empty()) {
        jpeg_write_marker(&encoder, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
    }
    if (!icc.empty()) {
        jpeg_write_icc_profile(&encoder, icc.data(), unsigned(icc.size()));
    }
    const std::size_t row_bytes = std::size_t(samples.width * samples.components);
    // The library advances next_scanline itself with each row written, which is what ends this
    // loop.
    while (encoder.next_scanline < encoder.image_height) {
        // The library's row type is not const, though it only reads the samples.
        auto* row = const_cast<JSAMPLE*>(samples.bytes.data() + encoder.next_scanline * row_bytes);
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    jpeg_finish_compress(&encoder);
    // The file is copied out before the buffer is freed. The buffer belongs to the caller, so
    // destroying the encoder would not release it.
    Bytes file(out, out + size);
    std::free(out);
    jpeg_destroy_compress(&encoder);
    return file;
}

// A profile of Adobe RGB's primaries and gamma, as cameras embed, made with Little CMS.
Bytes wide_gamut_profile()
{
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    // One curve serves all three channels, so it is freed once, after the profile is closed.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only asks for the size; the second fills a buffer of that
    // size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes icc(size);
    cmsSaveProfileToMem(profile, icc.data(), &size);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(gamma);
    return icc;
}

// An Exif block of one orientation, little-endian.
Bytes exif_turned(int orientation)
{
    // After the Exif name comes a TIFF header whose offset 8, counted from the two I's, leads to a
    // directory of one entry: tag 0x0112, type 3 (16-bit), count 1. The value fills the first half
    // of a four-byte field, so orientation 6 is 06 00 00 00. The last zero says that no directory
    // follows.
    return Bytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0} + le32(8) + le16(1) + le16(0x0112) + le16(3) + le32(1) +
           le16(orientation) + le16(0) + le32(0);
}

// Rows of a PNG from 8-bit samples: each with its filter byte (none), 16-bit samples as the
// 8-bit value in the high byte and a varying low byte, so rounding to 8 bits shows.
Bytes png_rows(const Samples& samples, int depth)
{
    Bytes raw;
    for (int y = 0; y < samples.height; ++y) {
        raw.push_back(0);
        for (int i = 0; i < samples.width * samples.components; ++i) {
            const unsigned char value = samples.bytes[std::size_t(y * samples.width * samples.components + i)];
            raw.push_back(value);
            if (depth == 16) {
                // The cast keeps the low 8 bits: value 100 at i = 3 gives 703, which becomes 0xBF,
                // so the sample is 0x64BF.
                raw.push_back(static_cast<unsigned char>(value * 7 + i));
            }
        }
    }
    return raw;
}

// Works on a copy, so calls can be nested and the original used again; at must lie within the
// bytes. Byte 60 of the 37 x 23 RGB PNG below is picture data, which starts at 8 + 25 + 8 + 2 + 5
// = 48, so changing it leaves the lengths whole and breaks the checksum.
Bytes with_byte(Bytes bytes, std::size_t at, unsigned char value)
{
    bytes[at] = value;
    return bytes;
}

// The inputs are built first, as several cases share them, then checked as one table. A digest
// depends on the exact input, so a changed seed, size or helper alters it just as a changed
// decoder would.
TEST(SameBytes, EveryPictureGivesItsStoredDigestOnEveryPlatform)
{
    const Samples rgb = photo(640, 480, 3, 1), small = photo(37, 23, 3, 2), rgba = photo(37, 23, 4, 3);
    const Bytes jpeg = encode_jpeg(rgb, JCS_RGB, false);
    const Bytes icc = wide_gamut_profile();
    // The chunk holds the profile's name, a zero ending it, a zero for the compression method, and
    // the profile as a zlib stream.
    const Bytes iccp = png_chunk("iCCP", Bytes{'w', 'i', 'd', 'e', 0, 0} + zlib_stored(icc));
    // PNG stores gamma and chromaticities times 100000: 45455 is 1 / 2.2.
    Bytes gamma_and_wide_primaries = png_chunk("gAMA", be32(45455));
    Bytes chromaticities;
    // White, red, green and blue, x before y, with the same values as in wide_gamut_profile: 31270
    // is 0.3127.
    for (std::uint32_t v : {31270u, 32900u, 64000u, 33000u, 21000u, 71000u, 15000u, 6000u}) {
        chromaticities = chromaticities + be32(v);
    }
    gamma_and_wide_primaries = gamma_and_wide_primaries + png_chunk("cHRM", chromaticities);
    std::size_t frame = 2; // the frame header, whose height is at 5 and 6
    // FF C0 marks a baseline frame header. A progressive file has another marker there, and the
    // search has no end check, so jpeg has to be the baseline one.
    while (!(jpeg[frame] == 0xFF && jpeg[frame + 1] == 0xC0)) {
        ++frame;
    }
    const Bytes palette = png_chunk("PLTE", {200, 10, 20, 30, 220, 40}); // two colours: indices 2 and 3 past it
    Bytes indices;
    for (int y = 0; y < 9; ++y) {
        // Each row is a filter byte and three bytes for five 4-bit pixels, the left pixel in the
        // high half; the last low half is padding.
        indices.push_back(0);
        indices.push_back(static_cast<unsigned char>(y << 4 | (y + 1) % 4)); // 4-bit indices 0 to 3
        indices.push_back(static_cast<unsigned char>(((y + 2) % 4) << 4 | (y + 3) % 4));
        indices.push_back(static_cast<unsigned char>(y % 4 << 4));
    }
    std::vector<std::uint32_t> wide(65535);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        // The multiplication scatters the colours. Only the low 24 bits are kept, and they are the
        // same whether size_t has 32 or 64 bits.
        wide[i] = std::uint32_t(i * 2654435761u) & 0xFFFFFF;
    }
    std::vector<int> gif_indices(29 * 17);
    for (std::size_t i = 0; i < gif_indices.size(); ++i) {
        // Runs 0, 3, 2, 1 over and over, so half of the indices lie past the table of two colours.
        gif_indices[i] = int(i * 7 % 4);
    }
    const Bytes two_colours = {200, 10, 20, 30, 220, 40};

    // Each case has a name, the file's bytes and the result: a digest, or the whole error text
    // where decoding fails. Some digests must stay equal to each other: baseline and progressive
    // JPEG hold the same coefficients in a different order, and a PNG's profile gives the same
    // picture with an sRGB chunk before it, after it or absent.
    expect_stored_digests({
        {"JPEG 640 x 480", jpeg, "f8cf434e6f78fc91"},
        {"JPEG 2560 x 1920, shrunk by 2 as it is decoded", encode_jpeg(photo(2560, 1920, 3, 4), JCS_RGB, false),
         "bce97433dc97bdaa"},
        {"JPEG progressive", encode_jpeg(rgb, JCS_RGB, true), "f8cf434e6f78fc91"},
        {"JPEG grey", encode_jpeg(photo(640, 480, 1, 5), JCS_GRAYSCALE, false), "44e5977704a4ad82"},
        {"JPEG CMYK, Adobe's inverted inks", encode_jpeg(photo(64, 48, 4, 6), JCS_CMYK, false), "08e2b77e85d6f814"},
        {"JPEG turned by Exif", encode_jpeg(small, JCS_RGB, false, exif_turned(6)), "877210a200905c57"},
        {"JPEG with a wide-gamut profile", encode_jpeg(rgb, JCS_RGB, false, {}, icc), "1ba769e53146f493"},
        {"JPEG cut short, the rest grey", cut(jpeg, jpeg.size() / 2), "373ae4ff84ad266c"},
        {"JPEG of no rows", with_byte(with_byte(jpeg, frame + 5, 0), frame + 6, 0),
         "cannot decode the JPEG picture: Empty JPEG image (DNL not supported)"},
        {"PNG RGB", png_file(37, 23, 2, 8, png_rows(small, 8), {}), "cc9d398f861eec8e"},
        {"PNG 16-bit RGB, rounded to nearest", png_file(37, 23, 2, 16, png_rows(small, 16), {}), "f8afeed89df7579c"},
        {"PNG with alpha, over black", png_file(37, 23, 6, 8, png_rows(rgba, 8), {}), "04bf10a9f8be9bf1"},
        {"PNG 16-bit with alpha", png_file(37, 23, 6, 16, png_rows(rgba, 16), {}), "ffe1fc3f27d59a36"},
        {"PNG interlaced with alpha", simple_png(9, 7, std::vector<std::uint32_t>(63, 0x80402080), true, true),
         "1700df6f69a65325"},
        {"PNG 4-bit palette, indices past it black", png_file(5, 9, 3, 4, indices, palette), "81543c8d1c4b81c4"},
        {"PNG with a wide-gamut profile", png_file(37, 23, 2, 8, png_rows(small, 8), iccp), "1aa6f0c46048f783"},
        {"PNG with a profile and the sRGB chunk: the profile wins, as in browsers",
         png_file(37, 23, 2, 8, png_rows(small, 8), iccp + png_chunk("sRGB", {0})), "1aa6f0c46048f783"},
        {"PNG with the sRGB chunk and then a profile: the profile wins, as in browsers",
         png_file(37, 23, 2, 8, png_rows(small, 8), png_chunk("sRGB", {0}) + iccp), "1aa6f0c46048f783"},
        {"PNG with gAMA and cHRM, no profile", png_file(37, 23, 2, 8, png_rows(small, 8), gamma_and_wide_primaries),
         "10ba2c661479f1f4"},
        {"PNG grey with gAMA alone",
         png_file(37, 23, 0, 8, png_rows(photo(37, 23, 1, 7), 8), png_chunk("gAMA", be32(55556))), "f1438b2f7d18b534"},
        {"PNG 65535 x 1", simple_png(65535, 1, wide, false), "82413977faad6e05"},
        {"PNG broken in its data", with_byte(png_file(37, 23, 2, 8, png_rows(small, 8), {}), 60, 0x55),
         "cannot decode the PNG picture: IDAT: incorrect data check"},
        {"PNG cut short", cut(png_file(37, 23, 2, 8, png_rows(small, 8), {}), 400),
         "cannot decode the PNG picture: the file is cut short"},
        {"GIF, a transparent colour and indices past its table",
         gif_file(31, 19, {1, 1, 29, 17, false, gif_indices}, two_colours, 1), "aa6e4dc57fbcff89"},
        {"GIF interlaced", gif_file(29, 17, {0, 0, 29, 17, true, gif_indices}, two_colours, -1), "df75e36fbe068a75"},
        {"GIF cut short", cut(gif_file(29, 17, {0, 0, 29, 17, false, gif_indices}, two_colours, -1), 100),
         "cannot decode the GIF picture: Failed to read from given file"},
        {"WebP lossy", fixture("lossy.webp"), "14623332a927f43e"},
        {"WebP lossy with alpha", fixture("lossy-alpha.webp"), "d1bfc7a1da7c5d10"},
        {"WebP lossless with alpha", fixture("lossless-alpha.webp"), "2a28c4089a773288"},
        {"WebP with a wide-gamut profile", fixture("profile.webp"), "a761d9258b2d4b93"},
        {"WebP 2560 x 1920, shrunk by 2 as it is decoded", fixture("large.webp"), "2cdb32600f7c17d5"},
        {"WebP animated, its first frame inside the canvas", fixture("animated.webp"), "a94081c14562325b"},
        {"WebP cut short", cut(fixture("large.webp"), 9000), "cannot decode the WebP picture: the file is cut short"},
        {"WebP broken in its data", with_byte(fixture("lossless-alpha.webp"), 40, 0xFF),
         "cannot decode the WebP picture: its data is damaged"},
    });
}

} // namespace
