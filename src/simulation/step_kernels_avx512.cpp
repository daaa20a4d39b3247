// The step's and the generator's vector kernels for AVX512, built with -mavx512f.
// Includes nothing with inline functions besides the intrinsics (see vector_kernels.h).
#include "simulation/vector_intrinsics.h"

#include <cstdint>

#include "simulation/float_rounding_guard.h"
#include "simulation/vector_kernels.h"

namespace discsim {

namespace {

#include "simulation/lanes_avx512.inl"

#include "simulation/mt19937_twist.inl"
#include "simulation/time_step_kernel.inl"

// After the step kernel, whose StepBlock it uses.
#include "simulation/observed_step_kernel.inl"

}  // namespace

void advance_particles_avx512(const StepKernelArgs& a) {
    advance_particles_lanes<Lanes>(a);
}

void advance_particles_observed_avx512(ObservedKernelArgs& a) {
    advance_particles_observed_lanes<Lanes>(a);
}

void illumination_weights_avx512(const float* dist, double* weight, int n, int power) {
    illumination_weights_lanes<Lanes>(dist, weight, n, power);
}

void twist_and_temper_avx512(std::uint32_t* state, std::uint32_t* words) {
    twist_and_temper_lanes<Lanes::Words>(state, words);
}

bool rounds_alike_avx512(double d) {
    return Lanes::rounds_alike(Lanes::splat(d)) == Lanes::all;
}

double multiply_add_avx512(double a, double b, double c) {
    return multiply_add_lanes<Lanes>(a, b, c);
}

}  // namespace discsim
