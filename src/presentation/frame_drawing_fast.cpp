/*
 * Draws a frame through the chosen instruction set's particle kernel and falls back to draw_frame
 * whole when kernels_for gives none. The kernel hands its tail and any block with a point off the
 * window back to draw_particles_plain, which runs the same draw_particle as draw_frame. The
 * markers follow in draw_frame's order.
 */
#include "presentation/frame_drawing_fast.h"

#include "presentation/frame_drawing.h"
#include "presentation/frame_drawing_kernels.h"
#include "simulation/vector_kernels.h"

namespace discsim {

// draw_frame's particle pass for particles first..end-1, particle by particle as draw_frame does
// it.
void draw_particles_plain(const DrawKernelArgs& a, int first, int end) {
    Surface& surface = *a.surface;
    // The centre went into the arguments as an int32 widened to double, so this cast gets back
    // exactly the integers draw_frame passes.
    const auto cx = static_cast<std::int32_t>(a.centre_x);
    const auto cy = static_cast<std::int32_t>(a.centre_y);
    for (int i = first; i < end; ++i)
        draw_particle(surface, a, i, cx, cy);
}

void draw_frame_fast(Surface& surface, ParticleSet& p, const DiscParameters& params,
                     const StepConstants& c, InstructionSet set) {
    const KernelTable* kernels = kernels_for(set);
    if (kernels == nullptr) return draw_frame(surface, p, params, c);
    kernels->draw_particles(DrawKernelArgs{
        p.pointers(), p.count, surface.data(), surface_width, surface_height,
        static_cast<double>(params.centre_x), static_cast<double>(params.centre_y),
        highlight_radius, erase_colour, particle_colour, highlight_colour, &surface});
    // Source marker, then centre marker, after every particle, so both lie on top of any particle
    // pixel.
    draw_source_marker(surface, params, c);
    draw_centre_marker(surface, params);
}

}  // namespace discsim
