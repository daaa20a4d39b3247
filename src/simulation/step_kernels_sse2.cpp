// The step's and the generator's vector kernels for SSE2, built with the baseline flags (every
// x86-64 has it). Includes nothing with inline functions besides the intrinsics (see
// vector_kernels.h).
#include "simulation/vector_intrinsics.h"

#include <cstdint>

#include "simulation/float_rounding_guard.h"
#include "simulation/vector_kernels.h"

namespace discsim {

namespace {

#include "simulation/lanes_sse2.inl"

#include "simulation/mt19937_twist.inl"
#include "simulation/time_step_kernel.inl"

// After the step kernel, whose StepBlock it uses.
#include "simulation/observed_step_kernel.inl"

}  // namespace

void advance_particles_sse2(const StepKernelArgs& a) {
    advance_particles_lanes<Lanes>(a);
}

void advance_particles_observed_sse2(ObservedKernelArgs& a) {
    advance_particles_observed_lanes<Lanes>(a);
}

void illumination_weights_sse2(const float* dist, double* weight, int n, int power) {
    illumination_weights_lanes<Lanes>(dist, weight, n, power);
}

void twist_and_temper_sse2(std::uint32_t* state, std::uint32_t* words) {
    twist_and_temper_lanes<Lanes::Words>(state, words);
}

bool rounds_alike_sse2(double d) {
    return Lanes::rounds_alike(Lanes::splat(d)) == Lanes::all;
}

double multiply_add_sse2(double a, double b, double c) {
    return multiply_add_lanes<Lanes>(a, b, c);
}

}  // namespace discsim
