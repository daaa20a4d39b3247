/*
 * Draws a frame through a vector particle pass chosen by instruction set, falling back to
 * draw_frame when no pass exists. draw_frame_fast packs the particle arrays, the pixels and the
 * drawing constants into one DrawKernelArgs. The kernel hands its tail and any block with a point
 * off the window back to draw_particles_plain. The two markers are drawn last, so in this frame
 * they lie over any particle plotted on the same pixels.
 */
#include "render/frame_drawing_fast.h"

#include "render/frame_drawing.h"
#include "render/frame_drawing_kernels.h"

namespace discsim {

// draw_frame's particle pass for particles first..end-1, particle by particle as draw_frame does
// it.
void draw_particles_plain(const DrawKernelArgs& a, int first, int end) {
    Surface& surface = *a.surface;
    // centre_x holds the integer centre as a double, so this cast gives it back exactly.
    const auto cx = static_cast<std::int32_t>(a.centre_x);
    const auto cy = static_cast<std::int32_t>(a.centre_y);
    for (int i = first; i < end; ++i)
        draw_particle(surface, a, i, cx, cy);
}

DrawParticlesKernel draw_particles_kernel_for(InstructionSet set) {
    // Plain, or any set when DISCSIM_X86_KERNELS is undefined, falls to nullptr, which
    // draw_frame_fast takes to mean drawing plainly.
    switch (set) {
#if defined(DISCSIM_X86_KERNELS)
        case InstructionSet::sse2:
            return sse2_draw_particles;
        case InstructionSet::avx2:
            return avx2_draw_particles;
        case InstructionSet::avx512:
            return avx512_draw_particles;
#endif
        default:
            return nullptr;
    }
}

void draw_frame_fast(Surface& surface, ParticleSet& p, const DiscParameters& params,
                     const StepConstants& c, InstructionSet set) {
    const DrawParticlesKernel draw_particles = draw_particles_kernel_for(set);
    // draw_frame draws the markers too, so nothing below runs on this path.
    if (draw_particles == nullptr) return draw_frame(surface, p, params, c);
    draw_particles(DrawKernelArgs{p.pointers(), p.count, surface.data(), surface_width,
                                  surface_height, static_cast<double>(params.centre_x),
                                  static_cast<double>(params.centre_y), highlight_radius,
                                  erase_colour, particle_colour, highlight_colour, &surface});
    draw_source_marker(surface, params, c);
    draw_centre_marker(surface, params);
}

}  // namespace discsim
