// TIFF's and HEIC's part of the digest table, decoded by libtiff and libheif: on the desktop, and
// in the page's worker, where the same decoders are compiled to WebAssembly. Small pictures of
// the odd cases each format has, made once (fixtures/make_fixtures.py) and kept as made.

#include "digests.h"

namespace {

TEST(SameBytes, EveryTiffAndHeicPictureGivesItsStoredDigestOnEveryPlatform)
{
    expect_stored_digests({
        {"TIFF RGB in strips, LZW", fixture("strips-lzw.tiff"), "5b90e56f4dbab561"},
        {"TIFF 16-bit RGBA in tiles", fixture("tiles-alpha.tiff"), "7c114051bcde660a"},
        {"TIFF 16-bit grey, rounded to nearest", fixture("grey-16-bit.tiff"), "930c7cd4b6de4e9b"},
        {"TIFF 4-bit palette", fixture("palette.tiff"), "b6d2621c0c49483c"},
        {"TIFF JPEG-compressed, turned by its orientation", fixture("jpeg-turned-6.tiff"), "0b3c56642a6697af"},
        {"TIFF 16-bit with a wide-gamut profile, at 16 bits", fixture("profile.tiff"), "39a8e51429d1e67a"},
        {"TIFF CMYK through its press profile", fixture("cmyk-profile.tiff"), "23a9573d9274e9a1"},
        {"TIFF 16-bit CMYK through its press profile", fixture("cmyk-16-bit-profile.tiff"), "9e82d068b9ff340b"},
        {"TIFF 16-bit CMYK, its inks alone", fixture("cmyk-16-bit.tiff"), "552f03616ecf282a"},
        {"TIFF CMYK with alpha, its inks alone", fixture("cmyk-alpha.tiff"), "fd691d28daf185be"},
        {"TIFF with alpha and a wide-gamut profile: the profile first", fixture("alpha-profile.tiff"),
         "8b4080bbbd63d669"},
        {"HEIC 4:4:4", fixture("photo.heic"), "fa7610d11d0ca9df"},
        {"HEIC with alpha", fixture("alpha.heic"), "58a15b57e85376e5"},
        {"HEIC 10-bit", fixture("10-bit.heic"), "d0f0c39acfff89ba"},
        {"HEIC with a wide-gamut profile", fixture("profile.heic"), "f5c8b92ad6f6a851"},
        {"HEIC tiled and turned by irot", fixture("grid-turned.heic"), "f9b2f4c55c70fc6e"},
        {"HEIC cut short", cut(fixture("photo.heic"), 700),
         "cannot decode the HEIC picture: Invalid input: Unexpected end of file: Extent in iloc box references data "
         "outside of file bounds (points to file position 461)"},
        {"TIFF cut short", cut(fixture("strips-lzw.tiff"), 1200),
         "cannot decode the TIFF picture: TIFF: Can not read TIFF directory count"},
    });
}

} // namespace
