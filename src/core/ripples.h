// ripples: water ripples over a still picture.
// The one shared header: the grid and the pixel word (grid.h), the three shared arrays, and the
// water's and the frame's functions, which the driver, the tests and the benchmark call. The
// picture's road (picture.h), the fit (fit.h), messages (one_line.h) and the quit test
// (quit.h) have headers of their own.
#pragma once

#include "grid.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct SDL_Surface;

// ---- Shared arrays (static storage, live for the whole run) ---------------------------
// The two height buffers of the water; the driver gives them the roles current and previous.
// Drops always land in height_b.
extern std::int16_t height_a[GRID_CELLS];
extern std::int16_t height_b[GRID_CELLS];

// The picture under the water, written once by load_background, read by every frame.
extern Pixel background[GRID_CELLS];

// ---- The water (water.cpp) ------------------------------------------------------------
// Flat water in both buffers, the first drop height next, the random source at its fixed
// start: the state in which every run begins.
void reset_water();

// The random source: 0 to 32767, the same sequence on every run and every machine.
int random_value();

// The cell that random value r points at, and whether a drop may land there (rows 10 to
// 289, columns 10 to 490).
int drop_cell(int r);
bool drop_cell_allowed(int cell);

// Sets one allowed cell of height_b to the next of the four drop heights.
void add_random_drop();

// Advances the water one frame by the wave step (passes.h): the new field is computed from
// current and written over previous, whose interior it replaces. The two-cell edge is never
// written.
void step_water(const std::int16_t* current, std::int16_t* previous);

// ---- The frame (shade.cpp, screen.cpp) ---------------------------------------------------
// Draws the water over the background into plain memory: rows 1-298, columns 1-498, each
// pixel's channels moved by its cell's height minus the height of the cell to its right and
// held within 0 to 254; rows start pitch bytes apart. The border is untouched.
void shade_frame(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch);

// Checks the surface SDL gave (500 x 300, 4 bytes a pixel) and decides once how frames are
// written into it: straight as pixel words where its layout is theirs, else through its own
// channel masks (10-bit channels on a 30-bit display, say). False, with the reason, otherwise.
bool prepare_screen(const SDL_Surface* screen, std::string& why);

// Draws the shaded frame of the field into the screen, locking it where SDL asks for that.
void render_frame(SDL_Surface* screen, const std::int16_t* field);
