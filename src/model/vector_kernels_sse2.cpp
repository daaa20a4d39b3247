// The vector kernels for SSE2 (2 doubles a vector), built with the baseline flags: every x86-64 has
// it.
#include "model/mt19937_temper.h"
#include "model/vector_intrinsics.h"
#include "model/vector_kernels.h"

namespace discsim {
namespace {
#include "model/lanes_sse2.inl"
#include "model/vector_kernels.inl"
}  // namespace

constinit const KernelTable sse2_kernels = kernel_table<Lanes>();

}  // namespace discsim
