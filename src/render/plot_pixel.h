// plot_pixel, the one way the program draws: a window coordinate rounded to its pixel, and the
// pixel set on the surface.
#pragma once

#include <cmath>
#include <cstdint>

#include "render/surface.h"

namespace discsim {

// The pixel index of a window coordinate: nearest integer, halves away from zero; false for a
// NaN or an index outside 0..limit-1 (which includes every index beyond 32 bits).
inline bool pixel_index(float coordinate, int limit, int& index) {
    const double v = coordinate;  // v +- 0.5 is exact in double for every on-window float
    const double t = v > 0.0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
    if (!(t >= 0.0 && t < static_cast<double>(limit))) return false;
    index = static_cast<int>(t);
    return true;
}

// Sets one pixel at single-precision window coordinates; points outside are dropped silently.
inline void plot_pixel(Surface& surface, float x, float y, std::uint32_t colour) {
    int column = 0;
    int row = 0;
    if (pixel_index(x, surface_width, column) && pixel_index(y, surface_height, row)) {
        surface.store(column, row, colour);
    }
}

}  // namespace discsim
