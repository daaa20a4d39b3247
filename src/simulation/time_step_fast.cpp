#include "simulation/time_step_fast.h"

#include <cassert>
#include <cmath>

#include "simulation/observation.h"
#include "simulation/particle_step.h"
#include "simulation/vector_kernels.h"

namespace discsim {

static_assert(Mt19937Block::block_size == mt_block_words);

namespace {

StepValues step_values(const StepKernelArgs& a) {
    return StepValues{a.cos_view,       a.sin_view,       a.source_x,
                      a.source_y,       a.source_height,  a.softening_sq,
                      a.r_min,          a.r_max,          a.drift_rate,
                      a.respawn_spread, a.expansion_rate, static_cast<float>(a.kepler_k)};
}

}  // namespace

// The two halves of advance_particles' loop body, with its very formulas.
void advance_orbits_plain(const StepKernelArgs& a, int first, int end) {
    const StepValues v = step_values(a);
    for (int k = first; k < end; ++k) {
        const float speed = move_along_orbit(a, k, v);
        measure_source_distance(a, k, v);
        drift_inward(a, k, speed, v);
    }
}

void settle_radii_plain(const StepKernelArgs& a, int first, int end) {
    const StepValues v = step_values(a);
    for (int k = first; k < end; ++k)
        settle_radius(a, k, v, *a.stream);
}

void next_block(DeviateStream& stream) {
    stream.refill();
}

void look_ahead(DeviateStream& stream) {
    stream.look_ahead();
}

void observe_velocities_and_settle_plain(const ObservedKernelArgs& a, int first, int end) {
    const StepValues v = step_values(a.step);
    DeviateStream& stream = *a.step.stream;
    for (int k = first; k < end; ++k) {
        const double sky_y = a.step.sky_y[k];
        const double height = a.step.height[k];
        a.depth[k] = static_cast<float>(-sky_y * v.sin_view + v.cos_view * height);
        const double depth = a.depth[k];
        const float t = static_cast<float>(-(depth - static_cast<double>(a.prev_depth[k])) *
                                           a.velocity_scale / static_cast<double>(v.kepler_k));
        const double u1 = stream.next_deviate();
        const double u2 = stream.next_deviate();
        const double u3 = stream.next_deviate();
        const double u4 = stream.next_deviate();
        a.los_velocity[k] = static_cast<float>((u1 + u2 + u3 + u4 - 2.0) * a.noise_amplitude + t);
        a.prev_depth[k] = a.depth[k];
        settle_radius(a.step, k, v, stream);
    }
}

void observe_delays_plain(const ObservedKernelArgs& a, int first, int end, int chunk_first,
                          ObservedChunk& chunk) {
    const auto velocity_span = static_cast<float>(a.velocity_span);
    const auto source_depth = static_cast<float>(a.source_depth);
    for (int k = first; k < end; ++k) {
        const int i = k - chunk_first;
        const float dist = a.step.source_dist[k];
        a.delay[k] = static_cast<float>(static_cast<double>(a.depth[k]) + dist);
        chunk.profile_bin[i] = fillable_profile_bin(a.los_velocity[k], velocity_span);
        chunk.delay_bin[i] = fillable_delay_bin(a.delay[k], source_depth);
        chunk.weight[i] = a.weight_power != 0 ? illumination_weight(dist, a.illum_exponent) : 0.0;
    }
}

void add_observations_in_order(ObservedKernelArgs& a, int first, int end,
                               const ObservedChunk& chunk) {
    double delay_sum = a.delay_sum;
    for (int k = first; k < end; ++k) {
        const int i = k - first;
        const int profile_bin = chunk.profile_bin[i];
        const int delay_bin = chunk.delay_bin[i];
        double weight = 0.0;
        if (a.profiling) {
            if (profile_bin != no_bin) {
                // The lanes leave NaN where pow must decide (and all to pow without a shortcut).
                weight = chunk.weight[i];
                if (a.weight_power == 0 || std::isnan(weight))
                    weight = illumination_weight(a.step.source_dist[k], a.illum_exponent);
                float& bin = a.line_profile[profile_bin];
                bin = static_cast<float>(static_cast<double>(bin) + weight);
            } else {
                ++a.profile_missed;
            }
        }
        delay_sum += a.delay[k];
        if (delay_bin != no_bin) {
            a.delay_hist[delay_bin] += 1.0;
            if (a.profiling && profile_bin != no_bin) {
                a.velocity_delay[static_cast<std::size_t>(profile_bin) * histogram_slots +
                                 static_cast<std::size_t>(delay_bin)] += weight;
            }
        } else {
            ++a.delay_missed;
        }
    }
    a.delay_sum = delay_sum;
}

#if defined(DISCSIM_X86_KERNELS)
namespace {

StepKernelArgs kernel_args(ParticleSet& p, const DiscParameters& params, const StepConstants& c,
                           DeviateStream& stream) {
    const Mt19937Block::Cursor cursor = stream.word_cursor();
    return StepKernelArgs{
        .count = p.count,
        .radius = p.radius.data(),
        .phase = p.phase.data(),
        .angular_speed = p.angular_speed.data(),
        .sin_incl = p.sin_incl.data(),
        .cos_incl = p.cos_incl.data(),
        .sin_node = p.sin_node.data(),
        .cos_node = p.cos_node.data(),
        .orbit_x = p.orbit_x.data(),
        .orbit_y = p.orbit_y.data(),
        .height = p.height.data(),
        .sky_x = p.sky_x.data(),
        .sky_y = p.sky_y.data(),
        .screen_x = p.screen_x.data(),
        .screen_y = p.screen_y.data(),
        .source_dist = p.source_dist.data(),
        .cos_view = c.view.cos_view,
        .sin_view = c.view.sin_view,
        .source_x = c.source.source_x,
        .source_y = c.source.source_y,
        .source_height = c.source.source_height,
        .softening_sq = c.softening_sq,
        .r_min = params.r_min,
        .r_max = params.r_max,
        .drift_rate = params.drift_rate,
        .respawn_spread = params.respawn_spread,
        .expansion_rate = params.expansion_rate,
        .kepler_k = params.kepler_k,
        .full_turn = full_turn,
        .words = cursor.words,
        .next_word = cursor.next,
        .stream = &stream,
    };
}

ObservedKernelArgs observed_kernel_args(ParticleSet& p, const DiscParameters& params,
                                        const StepConstants& c, DeviateStream& stream,
                                        Observation& o) {
    const float e = o.params.illum_exponent;
    return ObservedKernelArgs{
        .step = kernel_args(p, params, c, stream),
        .depth = o.depth.data(),
        .prev_depth = o.prev_depth.data(),
        .los_velocity = o.los_velocity.data(),
        .delay = o.delay.data(),
        .line_profile = o.line_profile.data(),
        .delay_hist = o.delay_hist.data(),
        .velocity_delay = o.velocity_delay.data(),
        .velocity_scale = o.params.velocity_scale,
        .velocity_span = o.params.velocity_span,
        .noise_amplitude = o.params.noise_amplitude,
        .source_depth = o.source_depth,
        .illum_exponent = e,
        .weight_power = e == 2.0f   ? 2
                        : e == 1.0f ? 1
                                    : 0,
        .profiling = o.steps > 0,
        .delay_sum = o.delay_sum,
        .profile_missed = 0,
        .delay_missed = 0,
    };
}

// What the plain observed step does after its loop.
void finish_observed_step(Observation& o, const ObservedKernelArgs& a, int count) {
    o.delay_sum = a.delay_sum;
    o.delay_count += static_cast<std::uint64_t>(count);
    o.mean_delay = o.delay_sum / static_cast<double>(o.delay_count);
    o.profile_missed += a.profile_missed;
    o.delay_missed += a.delay_missed;
    ++o.steps;
}

}  // namespace
#endif

void advance_particles_fast(ParticleSet& p, const DiscParameters& params, const StepConstants& c,
                            DeviateStream& stream, Observation& observation, InstructionSet set) {
    assert(observation.depth.size() == p.slots());
#if defined(DISCSIM_X86_KERNELS)
    using Kernel = void (*)(ObservedKernelArgs&);
    Kernel kernel = nullptr;
    switch (set) {
        case InstructionSet::sse2:
            kernel = advance_particles_observed_sse2;
            break;
        case InstructionSet::avx2:
            kernel = advance_particles_observed_avx2;
            break;
        case InstructionSet::avx512:
            kernel = advance_particles_observed_avx512;
            break;
        default:
            break;
    }
    if (kernel != nullptr) {
        ObservedKernelArgs a = observed_kernel_args(p, params, c, stream, observation);
        kernel(a);
        finish_observed_step(observation, a, p.count);
        return;
    }
#endif
    advance_particles(p, params, c, stream, observation);
}

void advance_particles_fast(ParticleSet& p, const DiscParameters& params, const StepConstants& c,
                            DeviateStream& stream, InstructionSet set) {
    switch (set) {
#if defined(DISCSIM_X86_KERNELS)
        case InstructionSet::sse2:
            return advance_particles_sse2(kernel_args(p, params, c, stream));
        case InstructionSet::avx2:
            return advance_particles_avx2(kernel_args(p, params, c, stream));
        case InstructionSet::avx512:
            return advance_particles_avx512(kernel_args(p, params, c, stream));
#endif
        default:
            return advance_particles(p, params, c, stream);
    }
}

bool float_rounding_certain(InstructionSet set, [[maybe_unused]] double d) {
    switch (set) {
#if defined(DISCSIM_X86_KERNELS)
        case InstructionSet::sse2:
            return rounds_alike_sse2(d);
        case InstructionSet::avx2:
            return rounds_alike_avx2(d);
        case InstructionSet::avx512:
            return rounds_alike_avx512(d);
#endif
        default:
            return false;
    }
}

double multiply_add(InstructionSet set, double a, double b, double c) {
    switch (set) {
#if defined(DISCSIM_X86_KERNELS)
        case InstructionSet::sse2:
            return multiply_add_sse2(a, b, c);
        case InstructionSet::avx2:
            return multiply_add_avx2(a, b, c);
        case InstructionSet::avx512:
            return multiply_add_avx512(a, b, c);
#endif
        default:
            return a * b + c;
    }
}

}  // namespace discsim
