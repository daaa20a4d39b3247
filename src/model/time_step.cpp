/*
 * Runs one disc step over particles 1..count in index order, with or without the observer.
 * derive_step_constants is computed from the parameters, and step_values widens it to double once
 * per call. advance<observe> then applies particle_step.h's formulas to each particle, placing
 * observation.h's velocity, delay and weight measurements between them when observing. Both public
 * overloads go through that one template, so the particle formulas and their order are the same in
 * each.
 */
#include "model/time_step.h"

#include <cassert>

#include "model/particle_step.h"

namespace discsim {

StepConstants derive_step_constants(const DiscParameters& params) {
    return StepConstants{derive_view_tilt(params.view_tilt_deg), derive_source_point(params),
                         derive_softening_sq(params)};
}

StepValues step_values(const DiscParameters& params, const StepConstants& c) {
    return StepValues{c.view.cos_view,       c.view.sin_view,        c.source.source_x,
                      c.source.source_y,     c.source.source_height, c.softening_sq,
                      params.r_min,          params.r_max,           params.drift_rate,
                      params.respawn_spread, params.expansion_rate,  params.kepler_k};
}

namespace {

// The particle's formulas are particle_step.h's; the observer's (observation.h) fall in between
// them. Without observation the compiled loop is the plain step and nothing else.
template <bool observe>
void advance(ParticleSet& p, const DiscParameters& params, const StepConstants& c,
             DeviateStream& stream, Observation* obs) {
    // The derived values are widened once per step, not once per particle.
    const StepValues v = step_values(params, c);
    [[maybe_unused]] ObservedStep observed;
    // observed is built from the observation only in the observing instantiation; the plain one
    // never reads obs, which is null there.
    if constexpr (observe) observed = ObservedStep(*obs);

    for (int k = 1; k <= p.count; ++k) {
        const float speed = turn_phase(p, k);
        place_on_orbit(p, k, v);
        [[maybe_unused]] int profile_bin = no_bin;
        if constexpr (observe)
            profile_bin = observe_velocity(*obs, observed, k, p.sky_y[k], p.height[k], v, stream);
        measure_source_distance(p, k, v);
        if constexpr (observe) {
            const int delay_bin = observe_delay(*obs, observed, k, p.source_dist[k]);
            // A particle whose velocity missed the profile adds weight 0, as does every particle
            // when the run is not profiling.
            const double weight =
                observed.profiling && profile_bin != no_bin
                    ? illumination_weight(p.source_dist[k], observed.illum_exponent)
                    : 0.0;
            add_observation(*obs, observed, k, profile_bin, delay_bin, weight);
        }
        // The drift uses the speed that turn_phase read before this step. It runs before
        // settle_radius, so the respawn test sees the drifted radius.
        drift_inward(p, k, speed, v);
        settle_radius(p, k, v, stream);
    }

    if constexpr (observe) observed.finish(*obs, p.count);
}

}  // namespace

void advance_particles(ParticleSet& p, const DiscParameters& params, const StepConstants& c,
                       DeviateStream& stream) {
    advance<false>(p, params, c, stream, nullptr);
}

void advance_particles(ParticleSet& p, const DiscParameters& params, const StepConstants& c,
                       DeviateStream& stream, Observation& observation) {
    assert(observation.depth.size() == p.slots());
    advance<true>(p, params, c, stream, &observation);
}

}  // namespace discsim
