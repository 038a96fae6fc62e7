// The wave step: damping, 16-bit wrap, a drop's first frame, the still edge. Every path is
// held against the one-cell reference in passes_test.cpp.

#include "reference.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Field = std::vector<std::int16_t>;

constexpr int at(int row, int column)
{
    return row * GRID_WIDTH + column;
}

// The new height of a cell whose previous height is `before` and whose four neighbours
// are `neighbour` each: runs the real step on a small patch of otherwise flat water.
int step_one_cell(int neighbour, int before)
{
    Field current(GRID_CELLS, 0);
    Field previous(GRID_CELLS, 0);
    const int cell = at(150, 250);
    for (int offset : {-GRID_WIDTH, GRID_WIDTH, -1, 1}) {
        current[std::size_t(cell + offset)] = static_cast<std::int16_t>(neighbour);
    }
    previous[cell] = static_cast<std::int16_t>(before);
    step_water(current.data(), previous.data());
    return previous[cell];
}

TEST(WaveStep, DampingAndWrapAroundPerCell)
{
    // wave = half-sum - before; result = wave - (wave >> 5).
    struct Case {
        int neighbour, before, expected;
        const char* what;
    } cases[] = {
        {0, -31, 31, "31 is not reduced"},
        {0, -32, 31, "32 loses one"},
        {0, -100, 97, "100 loses three"},
        {0, 1, 0, "-1 moves to 0"},
        {0, 32, -31, "-32 moves to -31"},
        {0, 100, -96, "-100 moves to -96"},
        {0, 440, -426, "-440 moves to -426"},
        {20000, 0, 7006, "four 20000s wrap to 14464, half 7232, damped"},
        {-20000, 0, -7006, "four -20000s wrap to -14464, half -7232, damped"},
        {32767, 0, -1, "four 32767s wrap to -4, half -2, damped"},
        {-32768, 0, 0, "four -32768s wrap to 0"},
        {0, -32768, -31744, "0 - (-32768) wraps to -32768, damped by +1024"},
        {1, 0, 2, "half-sum 2 stays"},
        {0, 0, 0, "flat stays flat"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(step_one_cell(c.neighbour, c.before), c.expected) << c.what;
    }
}

TEST(WaveStep, HalvingRoundsTowardMinusInfinity)
{
    Field current(GRID_CELLS, 0);
    Field previous(GRID_CELLS, 0);
    const int cell = at(100, 100);
    current[cell - 1] = -3;
    step_water(current.data(), previous.data());
    EXPECT_EQ(previous[cell], -1) << "-3 halves to -2, damped to -1 (halving toward 0 would give 0)";
}

TEST(WaveStep, FlatWaterStaysFlat)
{
    Field current(GRID_CELLS, 0);
    Field previous(GRID_CELLS, 0);
    step_water(current.data(), previous.data());
    EXPECT_EQ(previous, Field(GRID_CELLS, 0));
}

TEST(WaveStep, SingleDropReachesFourNeighbours)
{
    Field current(GRID_CELLS, 0);
    Field previous(GRID_CELLS, 0);
    const int cell = at(150, 250);
    current[cell] = -440;
    step_water(current.data(), previous.data());
    Field expected(GRID_CELLS, 0);
    for (int neighbour : {at(149, 250), at(151, 250), at(150, 249), at(150, 251)}) {
        expected[std::size_t(neighbour)] = -213;
    }
    EXPECT_EQ(previous, expected);
    EXPECT_EQ(current[cell], -440) << "current is only read";
}

TEST(WaveStep, DropInPreviousRisesAsItsNegative)
{
    Field current(GRID_CELLS, 0);
    Field previous(GRID_CELLS, 0);
    const int cell = at(150, 250);
    previous[cell] = -440;
    step_water(current.data(), previous.data());
    Field expected(GRID_CELLS, 0);
    expected[cell] = 427;
    EXPECT_EQ(previous, expected);
}

TEST(WaveStep, CellsNextToTheEdgeReadItAsZero)
{
    // Row 2 reads row 1 above it, column 497 reads column 498 to its right.
    Field current(GRID_CELLS, 0);
    Field previous(GRID_CELLS, 0);
    current[at(3, 100)] = 400;
    current[at(100, 496)] = 400;
    step_water(current.data(), previous.data());
    EXPECT_EQ(previous[at(2, 100)], 194);
    EXPECT_EQ(previous[at(100, 497)], 194);
    EXPECT_EQ(previous[at(1, 100)], 0);
    EXPECT_EQ(previous[at(100, 498)], 0);
}

} // namespace
