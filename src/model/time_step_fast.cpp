/*
 * Drives the vector kernels for one disc step and supplies the plain-formula loops they use for
 * ranges of particles. advance_particles_fast looks up the kernel table for an instruction set and
 * falls back to the plain step when there is none. Otherwise it hands the kernel the particle
 * pointers, the step values and the deviate stream's word cursor; for the observed step it also
 * passes an ObservedStep, which finish closes after the kernel returns. Observed chunks record
 * profile and delay bins, and add_observations_in_order then folds them into the histograms and
 * sums in particle order.
 */
#include "model/time_step_fast.h"

#include <cassert>
#include <cmath>

#include "model/observation.h"
#include "model/particle_step.h"
#include "model/vector_kernels.h"

namespace discsim {

// The two halves of advance_particles' loop body, with its very formulas.
void advance_orbits_plain(const StepKernelArgs& a, int first, int end) {
    // Each pass touches only particle k's slots and takes no deviates.
    for (int k = first; k < end; ++k)
        advance_orbit(a, k, a.values);
}

void settle_radii_plain(const StepKernelArgs& a, int first, int end) {
    // This loop draws deviates from the stream, so particles must come in increasing index for the
    // draws to match the plain step's.
    for (int k = first; k < end; ++k)
        settle_radius(a, k, a.values, *a.stream);
}

// The observed step's per-particle formulas are observation.h's, in the plain step's order.
void observe_velocities_and_settle_plain(const ObservedKernelArgs& a, int first, int end) {
    for (int k = first; k < end; ++k) {
        // Each particle's velocity deviates are taken before its threshold deviate, which is the
        // same interleaving as the plain observed step.
        observe_velocity(*a.observation, *a.observed, k, a.step.sky_y[k], a.step.height[k],
                         a.step.values, *a.step.stream);
        settle_radius(a.step, k, a.step.values, *a.step.stream);
    }
}

void observe_delays_plain(const ObservedKernelArgs& a, int first, int end, int chunk_first,
                          ObservedChunk& chunk) {
    const ObservedStep& s = *a.observed;
    for (int k = first; k < end; ++k) {
        // i indexes the chunk's arrays, counting from the chunk's first particle, while k indexes
        // the particle arrays.
        const int i = k - chunk_first;
        chunk.profile_bin[i] = fillable_profile_bin(a.los_velocity[k], s.velocity_span);
        chunk.delay_bin[i] = observe_delay(*a.observation, s, k, a.step.source_dist[k]);
        // NaN marks the weight as not yet computed, and take_weights then calls
        // illumination_weight for it.
        chunk.weight[i] = std::nan("");  // left to pow in the sums
    }
}

namespace {

// The chunk's weights with pow's where the lanes left them to it (no order matters there), and
// whether every weight read and every delay is a number: then a sum that meets a NaN meets one it
// holds already, and add_keeping_nan is the plain addition.
bool take_weights(const ObservedKernelArgs& a, const ObservedStep& s, int first, int end,
                  const ObservedChunk& chunk, double* weight) {
    bool numbers = true;
    for (int k = first; k < end; ++k) {
        const int i = k - first;
        double w = 0.0;
        if (chunk.profile_bin[i] != no_bin) {
            w = chunk.weight[i];
            // A weight_power of 0 means the lanes computed no weights for this exponent, so every
            // profiled particle gets illumination_weight; so does any NaN lane weight.
            if (a.weight_power == 0 || std::isnan(w))
                w = illumination_weight(a.step.source_dist[k], s.illum_exponent);
        }
        weight[i] = w;
        // A single NaN weight or delay in the chunk sends the whole chunk down add_observation's
        // general path.
        numbers &= !std::isnan(w) & !std::isnan(a.delay[k]);
    }
    return numbers;
}

}  // namespace

void add_observations_in_order(const ObservedKernelArgs& a, int first, int end,
                               const ObservedChunk& chunk) {
    Observation& o = *a.observation;
    // A local copy of the sums, which the compiler may keep in registers: through the pointer,
    // every store into the histograms might change them.
    ObservedStep s = *a.observed;
    // The array holds one weight per particle of the chunk, so end - first must not exceed
    // observed_chunk.
    double weight[observed_chunk];
    // Without profiling, the chunk always takes the general path with weight 0.
    const bool numbers = s.profiling ? take_weights(a, s, first, end, chunk, weight) : false;
    if (!numbers) {
        for (int k = first; k < end; ++k) {
            const int i = k - first;
            add_observation(o, s, k, chunk.profile_bin[i], chunk.delay_bin[i],
                            s.profiling ? weight[i] : 0.0);
        }
        *a.observed = s;
        return;
    }
    // add_observation for a profiled chunk without NaNs, each sum by a plain addition.
    float* const profile = o.line_profile.data();
    double* const hist = o.delay_hist.data();
    double* const map = o.velocity_delay.data();
    for (int k = first; k < end; ++k) {
        const int i = k - first;
        const int profile_bin = chunk.profile_bin[i];
        const int delay_bin = chunk.delay_bin[i];
        const double w = weight[i];
        s.delay_sum += a.delay[k];
        if (profile_bin != no_bin) {
            profile[profile_bin] =
                static_cast<float>(static_cast<double>(profile[profile_bin]) + w);
            if (delay_bin != no_bin) {
                hist[delay_bin] += 1.0;
                // The map is profile-major: profile bin 3 and delay bin 5 land at 3 *
                // histogram_slots + 5.
                map[static_cast<std::size_t>(profile_bin) * histogram_slots +
                    static_cast<std::size_t>(delay_bin)] += w;
            } else {
                ++s.delay_missed;
                s.delay_missed_weight += w;
            }
        } else {
            // A particle outside the profile still counts in the delay histogram, but adds no
            // weight anywhere.
            ++s.profile_missed;
            if (delay_bin != no_bin)
                hist[delay_bin] += 1.0;
            else
                ++s.delay_missed;
        }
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
    // With no kernel table for the set, the plain step runs and 0 is returned.
    if (kernels == nullptr) {
        advance_particles(p, params, c, stream);
        return 0;
    }
    // The kernels read deviate words straight from the stream's current block, starting at
    // cursor.next.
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
    // An exponent of exactly 2 or 1 becomes weight_power 2 or 1 for the kernels. Any other
    // exponent gives 0, which leaves every weight to illumination_weight in take_weights.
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
    // finish runs once the kernel call has returned, as the plain step runs it after its loop.
    observed.finish(o, p.count);
    return handed_over;
}

bool float_rounding_certain(InstructionSet set, double d) {
    const KernelTable* kernels = kernels_for(set);
    // Without kernels for the set, the rounding is never called certain.
    return kernels != nullptr && kernels->rounds_alike(d);
}

double multiply_add(InstructionSet set, double a, double b, double c) {
    const KernelTable* kernels = kernels_for(set);
    return kernels != nullptr ? kernels->multiply_add(a, b, c) : a * b + c;
}

int lane_deviates(InstructionSet set, const std::uint32_t* words, double* out) {
    const KernelTable* kernels = kernels_for(set);
    // A set without kernels yields 0 and writes nothing to out.
    return kernels != nullptr ? kernels->deviates(words, out) : 0;
}

}  // namespace discsim
