// The frame drawing's particle pass for AVX-512F (8 floats a block), built with -mavx512f.
#include "model/mt19937_temper.h"
#include "model/vector_intrinsics.h"
#include "render/frame_drawing_kernels.h"

namespace discsim {
namespace {
// In this order: each part uses the ones above it.
#include "model/lanes_avx512.inl"

#include "render/pixel_index_lanes.inl"

#include "render/frame_drawing_kernel.inl"
}  // namespace

constinit const DrawParticlesKernel avx512_draw_particles = draw_particles_lanes<Lanes>;

}  // namespace discsim
