// A whole run, frame by frame as the demo orders them (drop chance, drops, wave step,
// drawing, exchange): the real passes are held against the reference in every frame, and
// hashes of both buffers and of the screen after chosen frames against checked-in values.
// After an intended change of behaviour, RIPPLES_WRITE_GOLDEN=1 rewrites the golden file.

#include "reference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

constexpr const char* GOLDEN_FILE = RIPPLES_TESTS "/golden/run.txt";
constexpr int LAST_FRAME = 2000;
constexpr int HASHED_FRAMES[] = {0, 1, 2, 10, 100, 1000, 2000};

// A picture with every channel value somewhere, none of it repeating along a row.
void make_picture(Pixel* picture)
{
    for (int i = 0; i < GRID_CELLS; ++i) {
        picture[i] = (static_cast<Pixel>(i) * 2654435761u) & 0x00FFFFFF;
    }
}

std::string hash_line(int frame, const std::vector<Pixel>& screen)
{
    std::ostringstream line;
    line << frame << std::hex << ' ' << hash_bytes(height_a, sizeof height_a) << ' '
         << hash_bytes(height_b, sizeof height_b) << ' ' << hash_bytes(screen.data(), screen.size() * 4);
    return line.str();
}

TEST(GoldenRun, MatchesReferenceEveryFrameAndGoldenHashes)
{
    reset_water();
    make_picture(background);
    std::vector<std::int16_t> ref_a(GRID_CELLS, 0);
    std::vector<std::int16_t> ref_b(GRID_CELLS, 0);
    std::vector<Pixel> screen(GRID_CELLS, 0);
    std::vector<Pixel> ref_screen(GRID_CELLS, 0);

    std::int16_t* current = height_b;
    std::int16_t* previous = height_a;
    std::int16_t* ref_current = ref_b.data();
    std::int16_t* ref_previous = ref_a.data();
    std::vector<std::string> lines;
    int drops = 0;
    for (int frame = 0; frame <= LAST_FRAME; ++frame) {
        if (random_value() % 3 == 1) {
            add_random_drop();
            ++drops;
            // The reference's copy of height_b takes the same drop.
            for (int i = 0; i < GRID_CELLS; ++i) {
                ref_b[std::size_t(i)] = height_b[i];
            }
        }
        step_water(current, previous);
        reference_step(ref_current, ref_previous);
        ASSERT_TRUE(std::equal(ref_a.begin(), ref_a.end(), height_a)) << "height_a, frame " << frame;
        ASSERT_TRUE(std::equal(ref_b.begin(), ref_b.end(), height_b)) << "height_b, frame " << frame;

        shade_frame(previous, background, screen.data(), GRID_WIDTH * 4);
        reference_shade(ref_previous, background, ref_screen.data(), GRID_WIDTH);
        ASSERT_EQ(screen, ref_screen) << "screen, frame " << frame;

        std::swap(current, previous);
        std::swap(ref_current, ref_previous);
        if (std::find(std::begin(HASHED_FRAMES), std::end(HASHED_FRAMES), frame) != std::end(HASHED_FRAMES)) {
            lines.push_back(hash_line(frame, screen));
        }
    }
    EXPECT_GT(drops, LAST_FRAME / 4) << "about one frame in three has a drop";

    if (std::getenv("RIPPLES_WRITE_GOLDEN") != nullptr) {
        std::ofstream out(GOLDEN_FILE);
        out << "# frame, then FNV-1a hashes of height_a, height_b and the screen after it\n";
        for (const auto& line : lines) {
            out << line << '\n';
        }
        GTEST_SKIP() << "wrote " << GOLDEN_FILE;
    }
    std::ifstream in(GOLDEN_FILE);
    ASSERT_TRUE(in) << "missing " << GOLDEN_FILE;
    std::vector<std::string> golden;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') {
            golden.push_back(line);
        }
    }
    EXPECT_EQ(lines, golden);
    reset_water();
    std::fill(background, background + GRID_CELLS, 0);
}

} // namespace
