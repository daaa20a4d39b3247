// The vector kernels for SSE2 (2 doubles a vector), built with the baseline flags: every x86-64 has
// it.
#include "presentation/frame_drawing_kernels.h"
#include "simulation/vector_intrinsics.h"
#include "simulation/vector_kernels.h"

namespace discsim {
namespace {
#include "simulation/lanes_sse2.inl"
#include "simulation/vector_kernels.inl"
}  // namespace

constinit const KernelTable sse2_kernels = kernel_table<Lanes>();

}  // namespace discsim
