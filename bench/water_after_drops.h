// The water as the demo has it after some seconds of drops, shared by the benchmarks: a run
// from its start, stepped by the plain loops. Leaves current and previous pointing at the
// buffers in the roles of the next frame.
#pragma once

#include "passes.h"

#include <utility>

inline void water_after_drops(int frames, std::int16_t*& current, std::int16_t*& previous)
{
    reset_water();
    current = height_b;
    previous = height_a;
    for (int frame = 0; frame < frames; ++frame) {
        if (random_value() % 3 == 1) {
            add_random_drop();
        }
        step_water_plain(current, previous);
        std::swap(current, previous);
    }
}
