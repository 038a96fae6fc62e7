// AVIF's part of the digest table, where libavif decodes it (Linux; Windows names AVIF as a
// format it does not read, which avif_unread_test.cpp holds it to).

#include "digests.h"

namespace {

TEST(SameBytes, EveryAvifPictureGivesItsStoredDigestOnEveryPlatform)
{
    expect_stored_digests({
        {"AVIF 4:2:0", fixture("photo.avif"), "19882800f320a4a9"},
        {"AVIF 10-bit 4:4:4", fixture("10-bit-444.avif"), "562c0dcfa877a53a"},
        {"AVIF 4:2:2, BT.709 at limited range", fixture("bt709-limited.avif"), "b28db6e912109ba3"},
        {"AVIF grey", fixture("grey.avif"), "246e36e1a55c13ba"},
        {"AVIF with alpha", fixture("alpha.avif"), "df5412a2e5b3e5e8"},
        {"AVIF in Display P3", fixture("display-p3.avif"), "b6fe5ba24ae73508"},
        {"AVIF with a wide-gamut profile", fixture("profile.avif"), "79c1498165f5789d"},
        {"AVIF turned and mirrored by irot and imir", fixture("turned-mirrored.avif"), "7b8c7a3b876c87b9"},
        {"AVIF cut after its brand", cut(fixture("photo.avif"), 12), "cannot decode the AVIF picture: Truncated data"},
        {"AVIF cut short", cut(fixture("photo.avif"), 300),
         "cannot decode the AVIF picture: Truncated data (Item ID 1 tried to read 96 bytes, but only received 18 "
         "bytes)"},
    });
}

} // namespace
