// The vector kernels for AVX-512F (8 doubles a vector), built with -mavx512f.
#include "presentation/frame_drawing_kernels.h"
#include "simulation/vector_intrinsics.h"
#include "simulation/vector_kernels.h"

namespace discsim {
namespace {
#include "simulation/lanes_avx512.inl"
#include "simulation/vector_kernels.inl"
}  // namespace

constinit const KernelTable avx512_kernels = kernel_table<Lanes>();

}  // namespace discsim
