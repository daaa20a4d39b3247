// The boundary between the plain frame drawing and its vector kernels (KernelTable's
// draw_particles, simulation/vector_kernels.h): as for the step's kernels, only raw arrays and
// numbers cross it.
#pragma once

#include <cstdint>

#include "simulation/particle_arrays.h"

namespace discsim {

class Surface;

// One frame's particle arrays (slots 1..count), the surface's pixels and the drawing constants.
struct DrawKernelArgs : ParticlePointers {
    int count;
    std::uint32_t* pixels;  // width * height words, row by row
    int width, height;
    double centre_x, centre_y;  // the integer centre, in double as the mapping uses it
    double highlight_radius;
    std::uint32_t erase_colour, particle_colour, highlight_colour;
    Surface* surface;  // for the plain drawing of a block
};

// The plain particle pass (erase, plot, highlight, remember) for particles first..end-1, in
// frame_drawing_fast.cpp: the kernels hand it the tail and any block with a point off the window.
void draw_particles_plain(const DrawKernelArgs& a, int first, int end);

}  // namespace discsim
