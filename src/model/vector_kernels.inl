// Every vector kernel, built for the Lanes of the including file. Included inside an anonymous
// namespace by each vector_kernels_<set>.cpp right after its Lanes; that file exports the table.

// In this order: each part uses the ones above it.
#include "model/float_rounding_guard.inl"

#include "model/mt19937_twist.inl"

#include "model/time_step_kernel.inl"

#include "model/observed_step_kernel.inl"

template <class L>
constexpr KernelTable kernel_table() {
    return KernelTable{
        .advance_particles = advance_particles_lanes<L>,
        .advance_particles_observed = advance_particles_observed_lanes<L>,
        .illumination_weights = illumination_weights_lanes<L>,
        .twist = twist_lanes<typename L::Words>,
        .rounds_alike = [](double d) { return rounds_alike(L::splat(d)) == L::all; },
        .multiply_add = multiply_add_lanes<L>,
        .deviates = deviates_lanes<L>,
    };
}
