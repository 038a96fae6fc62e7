// Windows, without libavif: an AVIF picture is named and refused in one line.

#include "digests.h"

TEST(Avif, IsNamedAsAFormatThisBuildDoesNotRead)
{
    std::string why;
    EXPECT_FALSE(load_bytes(fixture("photo.avif"), why));
    EXPECT_EQ(why, "an AVIF picture, which this build does not read; save it as JPEG or PNG");
}
