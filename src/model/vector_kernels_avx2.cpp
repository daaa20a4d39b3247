// The vector kernels for AVX2 (4 doubles a vector), built with -mavx2 -mfma.
#include "model/mt19937_temper.h"
#include "model/vector_intrinsics.h"
#include "model/vector_kernels.h"

namespace discsim {
namespace {
#include "model/lanes_avx2.inl"
#include "model/vector_kernels.inl"
}  // namespace

constinit const KernelTable avx2_kernels = kernel_table<Lanes>();

}  // namespace discsim
