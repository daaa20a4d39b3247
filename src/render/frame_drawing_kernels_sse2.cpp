// The frame drawing's particle pass for SSE2 (2 doubles a vector; the floats in the low half),
// built with the baseline flags.
#include "model/mt19937_temper.h"
#include "model/vector_intrinsics.h"
#include "render/frame_drawing_kernels.h"

namespace discsim {
namespace {
// In this order: each part uses the ones above it.
#include "model/lanes_sse2.inl"

#include "render/pixel_index_lanes.inl"

#include "render/frame_drawing_kernel.inl"
}  // namespace

constinit const DrawParticlesKernel sse2_draw_particles = draw_particles_lanes<Lanes>;

}  // namespace discsim
