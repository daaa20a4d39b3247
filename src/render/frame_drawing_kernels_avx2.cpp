// The frame drawing's particle pass for AVX2 (4 floats a block), built with -mavx2 -mfma.
#include "model/vector_intrinsics.h"
#include "render/frame_drawing_kernels.h"

namespace discsim {
namespace {
#include "model/lanes_avx2.inl"
#include "render/frame_drawing_kernel.inl"
#include "render/pixel_index_lanes.inl"
}  // namespace

constinit const DrawParticlesKernel avx2_draw_particles = draw_particles_lanes<Lanes>;

}  // namespace discsim
