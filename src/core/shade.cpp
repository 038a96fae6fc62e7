// The shaded frame: the water drawn over the background by the fastest pass path this CPU has.

#include "passes.h"
#include "ripples.h"

void shade_frame(const std::int16_t* field, const Pixel* picture, void* pixels, std::ptrdiff_t pitch)
{
    chosen_path().shade(field, picture, pixels, pitch);
}
