#include "model/time_step_fast.h"

#include <cassert>
#include <cmath>

#include "model/observation.h"
#include "model/particle_step.h"
#include "model/vector_kernels.h"

namespace discsim {

// The two halves of advance_particles' loop body, with its very formulas.
void advance_orbits_plain(const StepKernelArgs& a, int first, int end) {
    for (int k = first; k < end; ++k)
        advance_orbit(a, k, a.values);
}

void settle_radii_plain(const StepKernelArgs& a, int first, int end) {
    for (int k = first; k < end; ++k)
        settle_radius(a, k, a.values, *a.stream);
}

// The observed step's per-particle formulas are observation.h's, in the plain step's order.
void observe_velocities_and_settle_plain(const ObservedKernelArgs& a, int first, int end) {
    for (int k = first; k < end; ++k) {
        observe_velocity(*a.observation, *a.observed, k, a.step.sky_y[k], a.step.height[k],
                         a.step.values, *a.step.stream);
        settle_radius(a.step, k, a.step.values, *a.step.stream);
    }
}

void observe_delays_plain(const ObservedKernelArgs& a, int first, int end, int chunk_first,
                          ObservedChunk& chunk) {
    const ObservedStep& s = *a.observed;
    for (int k = first; k < end; ++k) {
        const int i = k - chunk_first;
        chunk.profile_bin[i] = fillable_profile_bin(a.los_velocity[k], s.velocity_span);
        chunk.delay_bin[i] = observe_delay(*a.observation, s, k, a.step.source_dist[k]);
        chunk.weight[i] = std::nan("");  // left to pow in the sums
    }
}

void prefetch_map_cells(const ObservedKernelArgs& a, int count, const ObservedChunk& chunk) {
    if (!a.observed->profiling) return;
    Observation& o = *a.observation;
    for (int i = 0; i < count; ++i) {
        if (chunk.profile_bin[i] != no_bin && chunk.delay_bin[i] != no_bin)
            __builtin_prefetch(&o.map_cell(chunk.delay_bin[i], chunk.profile_bin[i]), 1);
    }
}

void add_observations_in_order(const ObservedKernelArgs& a, int first, int end,
                               const ObservedChunk& chunk) {
    Observation& o = *a.observation;
    // A local copy of the sums, which the compiler may keep in registers: through the pointer,
    // every store into the histograms might change them.
    ObservedStep s = *a.observed;
    for (int k = first; k < end; ++k) {
        const int i = k - first;
        const int profile_bin = chunk.profile_bin[i];
        double weight = 0.0;
        if (s.profiling && profile_bin != no_bin) {
            // The lanes leave NaN where pow must decide, and every weight to pow without a
            // shortcut.
            weight = chunk.weight[i];
            if (a.weight_power == 0 || std::isnan(weight))
                weight = illumination_weight(a.step.source_dist[k], s.illum_exponent);
        }
        add_observation(o, s, k, profile_bin, chunk.delay_bin[i], weight);
    }
    *a.observed = s;
}

void next_block(DeviateStream& stream) {
    stream.refill();
}

void look_ahead(DeviateStream& stream) {
    stream.look_ahead();
}

int advance_particles_fast(ParticleSet& p, const DiscParameters& params, const StepConstants& c,
                           DeviateStream& stream, InstructionSet set) {
    const KernelTable* kernels = kernels_for(set);
    if (kernels == nullptr) {
        advance_particles(p, params, c, stream);
        return 0;
    }
    const Mt19937Block::Cursor cursor = stream.word_cursor();
    return kernels->advance_particles(StepKernelArgs{p.pointers(), p.count, step_values(params, c),
                                                     cursor.words, cursor.next, &stream});
}

int advance_particles_fast(ParticleSet& p, const DiscParameters& params, const StepConstants& c,
                           DeviateStream& stream, Observation& o, InstructionSet set) {
    assert(o.depth.size() == p.slots());
    const KernelTable* kernels = kernels_for(set);
    if (kernels == nullptr) {
        advance_particles(p, params, c, stream, o);
        return 0;
    }
    ObservedStep observed(o);
    const float e = o.params.illum_exponent;
    const Mt19937Block::Cursor cursor = stream.word_cursor();
    const int handed_over = kernels->advance_particles_observed(ObservedKernelArgs{
        .step = StepKernelArgs{p.pointers(), p.count, step_values(params, c), cursor.words,
                               cursor.next, &stream},
        .observation = &o,
        .observed = &observed,
        .depth = o.depth.data(),
        .prev_depth = o.prev_depth.data(),
        .los_velocity = o.los_velocity.data(),
        .delay = o.delay.data(),
        .velocity_scale = observed.velocity_scale,
        .velocity_span = observed.velocity_span,
        .noise_amplitude = observed.noise_amplitude,
        .source_depth = observed.source_depth,
        .weight_power = e == 2.0f   ? 2
                        : e == 1.0f ? 1
                                    : 0,
    });
    observed.finish(o, p.count);
    return handed_over;
}

bool float_rounding_certain(InstructionSet set, double d) {
    const KernelTable* kernels = kernels_for(set);
    return kernels != nullptr && kernels->rounds_alike(d);
}

double multiply_add(InstructionSet set, double a, double b, double c) {
    const KernelTable* kernels = kernels_for(set);
    return kernels != nullptr ? kernels->multiply_add(a, b, c) : a * b + c;
}

int lane_deviates(InstructionSet set, const std::uint32_t* words, double* out) {
    const KernelTable* kernels = kernels_for(set);
    return kernels != nullptr ? kernels->deviates(words, out) : 0;
}

}  // namespace discsim
