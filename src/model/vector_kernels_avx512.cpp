// The vector kernels for AVX-512F (8 doubles a vector), built with -mavx512f.
#include "model/mt19937_temper.h"
#include "model/vector_intrinsics.h"
#include "model/vector_kernels.h"

namespace discsim {
namespace {
#include "model/lanes_avx512.inl"
#include "model/vector_kernels.inl"
}  // namespace

constinit const KernelTable avx512_kernels = kernel_table<Lanes>();

}  // namespace discsim
