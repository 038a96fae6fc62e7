// The water: the two height buffers, the wave step, the drops and the random source.

#include "passes.h"
#include "ripples.h"

#include <algorithm>

// Cache-line aligned, so the passes meet the same placement, and run at the same speed, in
// every build.
alignas(64) std::int16_t height_a[GRID_CELLS];
alignas(64) std::int16_t height_b[GRID_CELLS];

// Drops land in rows 10-289 and columns 10-490, well inside the still edge.
constexpr int DROP_FIRST_CELL = 10 * GRID_WIDTH;
constexpr int DROP_LAST_CELL = 290 * GRID_WIDTH;
constexpr int DROP_FIRST_COLUMN = 10;
constexpr int DROP_LAST_COLUMN = 490;

// The heights of successive drops, used in turn.
constexpr std::int16_t drop_strengths[4] = {-440, -1525, -340, -622};
static int next_drop = 0;

// A linear congruential generator giving 15 bits per draw. Its start is fixed, so every
// run draws the same sequence.
constexpr std::uint32_t RANDOM_START = 1;
static std::uint32_t random_state = RANDOM_START;

int random_value()
{
    random_state = random_state * 1103515245u + 12345u;
    return static_cast<int>(random_state / 65536 % 32768);
}

void reset_water()
{
    std::fill(std::begin(height_a), std::end(height_a), 0);
    std::fill(std::begin(height_b), std::end(height_b), 0);
    next_drop = 0;
    random_state = RANDOM_START;
}

int drop_cell(int r)
{
    // r * 150000 exceeds 32 bits for large r.
    return static_cast<int>(std::int64_t{r} * GRID_CELLS / 32768);
}

bool drop_cell_allowed(int cell)
{
    const int column = cell % GRID_WIDTH;
    return cell >= DROP_FIRST_CELL && cell <= DROP_LAST_CELL && column >= DROP_FIRST_COLUMN &&
           column <= DROP_LAST_COLUMN;
}

void add_random_drop()
{
    int cell = drop_cell(random_value());
    while (!drop_cell_allowed(cell)) {
        cell = drop_cell(random_value());
    }
    height_b[cell] = drop_strengths[next_drop];
    next_drop = (next_drop + 1) % 4;
}

void step_water(const std::int16_t* current, std::int16_t* previous)
{
    chosen_path().step(current, previous);
}
