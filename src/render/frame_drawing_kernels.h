// The boundary between the plain frame drawing and its vector kernels, one per instruction set,
// each built in its own frame_drawing_kernels_<set>.cpp with that set enabled: as for the step's
// kernels (model/vector_kernels.h), only raw arrays and numbers cross it.
#pragma once

#include <cstdint>

#include "model/instruction_set.h"
#include "model/particle_arrays.h"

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

// draw_frame's particle pass over particles 1..count in lanes, pixel for pixel.
using DrawParticlesKernel = void (*)(const DrawKernelArgs& a);

// The particle pass of each set, one per frame_drawing_kernels_<set>.cpp.
extern const DrawParticlesKernel sse2_draw_particles;
extern const DrawParticlesKernel avx2_draw_particles;
extern const DrawParticlesKernel avx512_draw_particles;

// The particle pass of a vector path, or nullptr for plain (and wherever the vector paths are not
// built).
DrawParticlesKernel draw_particles_kernel_for(InstructionSet set);

}  // namespace discsim
