// Drops: where random values put them, the strength cycle, and the random source.

#include "reference.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Drops, PositionForRandomValue)
{
    // Each expected cell is r * 150000 / 32768 rounded down: 1095 gives 5012.5, so cell 5012,
    // which is row 10, column 12 in rows of 500.
    struct Case {
        int r, cell;
        bool allowed;
    } cases[] = {
        {0, 0, false},          // column 0
        {1093, 5003, false},    // row 10, column 3
        {1095, 5012, true},     // row 10, column 12
        {31673, 144987, true},  // row 289, column 487
        {31676, 145001, false}, // row 290
        {32767, 149995, false}, // the last reachable cell
    };
    for (const auto& c : cases) {
        EXPECT_EQ(drop_cell(c.r), c.cell) << "r = " << c.r;
        EXPECT_EQ(drop_cell_allowed(c.cell), c.allowed) << "cell " << c.cell;
    }
}

TEST(Drops, AllowedCellsLieInRows10To289AndColumns10To490)
{
    int reachable = 0;
    // Every value a 15-bit source can give. Neighbouring values land 4 or 5 cells apart, so no
    // cell comes up twice and the count below is of distinct cells.
    for (int r = 0; r < 32768; ++r) {
        const int cell = drop_cell(r);
        const int row = cell / GRID_WIDTH;
        const int column = cell % GRID_WIDTH;
        const bool inside = row >= 10 && row <= 289 && column >= 10 && column <= 490;
        ASSERT_EQ(drop_cell_allowed(cell), inside) << "cell " << cell;
        reachable += inside;
    }
    EXPECT_EQ(reachable, 29422);
}

TEST(Drops, StrengthsCycleAndLandInHeightB)
{
    reset_water();
    const std::vector<std::int16_t> flat(GRID_CELLS, 0);
    // Four strengths, then the first two again to show the wrap. The reset above starts the cycle
    // at -440.
    const int expected[] = {-440, -1525, -340, -622, -440, -1525};
    for (int strength : expected) {
        // Copied anew before each drop, as earlier drops stay in height_b and would be counted
        // again.
        std::vector<std::int16_t> before(height_b, height_b + GRID_CELLS);
        add_random_drop();
        int changed = 0;
        for (int i = 0; i < GRID_CELLS; ++i) {
            if (height_b[i] != before[std::size_t(i)]) {
                ++changed;
                EXPECT_EQ(height_b[i], strength);
                EXPECT_TRUE(drop_cell_allowed(i)) << "cell " << i;
            }
        }
        EXPECT_EQ(changed, 1);
        EXPECT_TRUE(std::equal(flat.begin(), flat.end(), height_a)) << "height_a is never dropped on";
    }
}

TEST(Drops, DropReplacesTheCellsHeight)
{
    reset_water();
    std::fill(height_b, height_b + GRID_CELLS, std::int16_t{1000});
    add_random_drop();
    // Adding to the height instead would leave 560 here, and no cell at -440.
    EXPECT_EQ(std::count(height_b, height_b + GRID_CELLS, -440), 1);
    EXPECT_EQ(std::count(height_b, height_b + GRID_CELLS, 1000), GRID_CELLS - 1);
    reset_water();
}

TEST(RandomSource, FifteenBitsSameSequenceEveryRun)
{
    reset_water();
    std::vector<int> first;
    for (int i = 0; i < 10000; ++i) {
        const int value = random_value();
        ASSERT_GE(value, 0);
        // One more, 32768, would scale to cell 150000, just past the grid's last.
        ASSERT_LE(value, 32767);
        first.push_back(value);
    }
    // Fixed values, since the replay below would also pass with a different generator.
    EXPECT_EQ((std::vector<int>(first.begin(), first.begin() + 5)),
              (std::vector<int>{16838, 5758, 10113, 17515, 31051}));
    reset_water();
    for (int expected : first) {
        ASSERT_EQ(random_value(), expected);
    }
    reset_water();
}

} // namespace
