// Every pass path built in (plain, SSE2, AVX2), forced one by one, held bit for bit against
// the one-cell reference on seeded random and extreme inputs, and checked to write nothing
// outside its region.

#include "passes.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <vector>

// Test names and failure messages show a path by its name.
void PrintTo(const PassPath& path, std::ostream* out)
{
    *out << path.name;
}

namespace {

using Field = std::vector<std::int16_t>;
// Written into edge cells before a step, so that a stray write there shows as a changed value.
constexpr std::int16_t HEIGHT_POISON = -21846; // 0xAAAA
// Fills both the real and the expected screen, so a pixel that neither side writes compares equal,
// and one that only the pass writes stands out.
constexpr Pixel PIXEL_POISON = 0xABABABAB;

// The parameter is one pass path. Skipping in SetUp keeps the test body from running, so no path's
// code is executed on a CPU that lacks its instructions.
class PassPathTest : public testing::TestWithParam<PassPath> {
  protected:
    void SetUp() override
    {
        if (!GetParam().available()) {
            GTEST_SKIP() << "this CPU has no " << GetParam().name;
        }
    }
};

// Splits a cell's index into row and column. The first and last water rows and columns count as
// inside, so the edge is what lies strictly beyond them.
bool is_water_edge(int cell)
{
    const int row = cell / GRID_WIDTH;
    const int column = cell % GRID_WIDTH;
    return row < WATER_FIRST_ROW || row > WATER_LAST_ROW || column < WATER_FIRST_COLUMN || column > WATER_LAST_COLUMN;
}

// Both buffers are compared whole after each frame, so a wrong height, a write to the edge and a
// write into the buffer that should only be read all fail in the frame where they happen.
TEST_P(PassPathTest, StepMatchesReferenceOverManyFramesOfRandomWater)
{
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        TestRandom random{seed};
        Field a(GRID_CELLS);
        Field b(GRID_CELLS);
        fill_heights(a.data(), GRID_CELLS, random);
        fill_heights(b.data(), GRID_CELLS, random);
        // Copied after the filling, so the path and the reference start from the same heights.
        Field ref_a = a;
        Field ref_b = b;
        std::int16_t* current = b.data();
        std::int16_t* previous = a.data();
        std::int16_t* ref_current = ref_b.data();
        std::int16_t* ref_previous = ref_a.data();
        for (int frame = 0; frame < 40; ++frame) {
            GetParam().step(current, previous);
            reference_step(ref_current, ref_previous);
            ASSERT_EQ(a, ref_a) << "seed " << seed << " frame " << frame;
            ASSERT_EQ(b, ref_b) << "seed " << seed << " frame " << frame;
            // Only the pointers change places: a is still compared with ref_a. Both pairs must
            // swap together, or the reference would step the other buffer.
            std::swap(current, previous);
            std::swap(ref_current, ref_previous);
        }
    }
}

TEST_P(PassPathTest, StepWritesOnlyTheInterior)
{
    TestRandom random{11};
    Field current(GRID_CELLS);
    Field previous(GRID_CELLS);
    fill_heights(current.data(), GRID_CELLS, random);
    fill_heights(previous.data(), GRID_CELLS, random);
    // Only the edge is poisoned; the interior keeps its random heights as ordinary input for the
    // step.
    for (int i = 0; i < GRID_CELLS; ++i) {
        if (is_water_edge(i)) {
            previous[std::size_t(i)] = HEIGHT_POISON;
        }
    }
    const Field before = current;
    GetParam().step(current.data(), previous.data());
    for (int i = 0; i < GRID_CELLS; ++i) {
        if (is_water_edge(i)) {
            ASSERT_EQ(previous[std::size_t(i)], HEIGHT_POISON)
                << "edge cell " << i / GRID_WIDTH << "," << i % GRID_WIDTH;
        }
    }
    EXPECT_EQ(current, before) << "current is only read";
}

TEST_P(PassPathTest, ShadeMatchesReferenceOnExtremeFieldsAndPictures)
{
    for (std::uint64_t seed : {21u, 22u, 23u, 24u}) {
        TestRandom random{seed};
        Field field(GRID_CELLS);
        std::vector<Pixel> picture(GRID_CELLS);
        fill_heights(field.data(), GRID_CELLS, random);
        fill_pixels(picture.data(), GRID_CELLS, random);
        std::vector<Pixel> real(GRID_CELLS, PIXEL_POISON);
        std::vector<Pixel> expected(GRID_CELLS, PIXEL_POISON);
        // The pass takes its pitch in bytes, the reference in pixels, hence the factor of 4 on
        // this side alone.
        GetParam().shade(field.data(), picture.data(), real.data(), GRID_WIDTH * 4);
        reference_shade(field.data(), picture.data(), expected.data(), GRID_WIDTH);
        ASSERT_EQ(real, expected) << "seed " << seed;
    }
}

TEST_P(PassPathTest, ShadeEveryShadeOnEveryChannelValue)
{
    // Row by row, every channel value 0-255 under shades from -300 to 300 and the extremes.
    Field field(GRID_CELLS, 0);
    std::vector<Pixel> picture(GRID_CELLS);
    const int shades[] = {-32768, -32767, -20000, -300, -255, -254, -128,  -1,   0,
                          1,      127,    128,    254,  255,  256,  20000, 32767};
    for (int i = 0; i < GRID_CELLS; ++i) {
        const int row = i / GRID_WIDTH;
        const int column = i % GRID_WIDTH;
        const auto value = static_cast<Pixel>((column + row) % 256);
        // Red rises with the column, green falls, and blue moves in steps of 7, which is odd and
        // so still reaches all 256 values. With a value of 3 the channels are 3, 252 and 21.
        picture[std::size_t(i)] = 0xFF000000u | value << 16 | (255 - value) << 8 | (value * 7 % 256);
        // Heights that rise by a different shade at every column: the shade at a column is
        // its height minus the next one's.
        field[std::size_t(i)] = static_cast<std::int16_t>(wrap16(-(column * (row % 17 - 8) * 37)));
        // Every ninth column holds one of the listed numbers as its height instead, which makes a
        // jump both there and at the column before it. Row 3, column 9 takes entry 12, which is
        // 254. As 9 and 17 share no factor, 17 such columns in succession go through the whole
        // list.
        if (column % 9 == 0) {
            field[std::size_t(i)] = static_cast<std::int16_t>(shades[std::size_t(row + column) % std::size(shades)]);
        }
    }
    std::vector<Pixel> real(GRID_CELLS, PIXEL_POISON);
    std::vector<Pixel> expected(GRID_CELLS, PIXEL_POISON);
    GetParam().shade(field.data(), picture.data(), real.data(), GRID_WIDTH * 4);
    reference_shade(field.data(), picture.data(), expected.data(), GRID_WIDTH);
    EXPECT_EQ(real, expected);
}

TEST_P(PassPathTest, ShadeWritesOnlyTheDrawnRegionAtAnyPitch)
{
    TestRandom random{5};
    Field field(GRID_CELLS);
    std::vector<Pixel> picture(GRID_CELLS);
    fill_heights(field.data(), GRID_CELLS, random);
    fill_pixels(picture.data(), GRID_CELLS, random);
    // Of GRID_WIDTH and GRID_WIDTH + 1 at most one is a multiple of four pixels, so the vector
    // paths also meet rows that start off a 16-byte step from the first. The words past each row's
    // end must keep their poison.
    for (int pitch_words : {GRID_WIDTH, GRID_WIDTH + 1, GRID_WIDTH + 12}) {
        std::vector<Pixel> screen(std::size_t(pitch_words) * GRID_HEIGHT, PIXEL_POISON);
        std::vector<Pixel> expected = screen;
        GetParam().shade(field.data(), picture.data(), screen.data(), pitch_words * 4);
        reference_shade(field.data(), picture.data(), expected.data(), pitch_words);
        ASSERT_EQ(screen, expected) << "pitch of " << pitch_words << " words";
    }
}

TEST_P(PassPathTest, LongRunWithDropsMatchesReference)
{
    // The references start at zero, so the shared height buffers must too, whatever an earlier
    // test left in them.
    reset_water();
    std::vector<Pixel> picture(GRID_CELLS);
    TestRandom random{77};
    fill_pixels(picture.data(), GRID_CELLS, random);
    Field ref_a(GRID_CELLS, 0);
    Field ref_b(GRID_CELLS, 0);
    std::vector<Pixel> screen(GRID_CELLS, PIXEL_POISON);
    std::vector<Pixel> ref_screen(GRID_CELLS, PIXEL_POISON);
    std::int16_t* current = height_b;
    std::int16_t* previous = height_a;
    std::int16_t* ref_current = ref_b.data();
    std::int16_t* ref_previous = ref_a.data();
    for (int frame = 0; frame < 600; ++frame) {
        if (random_value() % 3 == 1) {
            add_random_drop();
            // The drop goes into height_b whether that is the current or the previous buffer in
            // this frame, so ref_b is the one to refresh. height_a is not copied: a drop that
            // touched it would fail the comparison below.
            std::copy(height_b, height_b + GRID_CELLS, ref_b.begin());
        }
        GetParam().step(current, previous);
        reference_step(ref_current, ref_previous);
        // Drawn before the swap, while previous still names the buffer the step has just written.
        GetParam().shade(previous, picture.data(), screen.data(), GRID_WIDTH * 4);
        reference_shade(ref_previous, picture.data(), ref_screen.data(), GRID_WIDTH);
        ASSERT_TRUE(std::equal(ref_a.begin(), ref_a.end(), height_a)) << "frame " << frame;
        ASSERT_TRUE(std::equal(ref_b.begin(), ref_b.end(), height_b)) << "frame " << frame;
        ASSERT_EQ(screen, ref_screen) << "frame " << frame;
        std::swap(current, previous);
        std::swap(ref_current, ref_previous);
    }
    reset_water();
}

TEST(PassPaths, ChosenIsTheLastAvailable)
{
    const PassPath* last = nullptr;
    for (const PassPath& path : pass_paths()) {
        if (path.available()) {
            last = &path;
        }
    }
    // Compares addresses, not contents: chosen_path() must return the very element of
    // pass_paths(), and the order of that list is the order of preference, the last available one
    // winning.
    EXPECT_EQ(&chosen_path(), last);
    EXPECT_STREQ(pass_paths()[0].name, "plain");
}

// Makes one instance of each test above for every path in the list. The path's name becomes part
// of the test's name, so GoogleTest needs it to be unique and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(EveryPath, PassPathTest, testing::ValuesIn(pass_paths().begin(), pass_paths().end()),
                         [](const testing::TestParamInfo<PassPath>& info) { return std::string(info.param.name); });

} // namespace
