// The vector kernels for AVX2 (4 doubles a vector), built with -mavx2 -mfma.
#include "presentation/frame_drawing_kernels.h"
#include "simulation/vector_intrinsics.h"
#include "simulation/vector_kernels.h"

namespace discsim {
namespace {
#include "simulation/lanes_avx2.inl"
#include "simulation/vector_kernels.inl"
}  // namespace

constinit const KernelTable avx2_kernels = kernel_table<Lanes>();

}  // namespace discsim
