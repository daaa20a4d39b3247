/*
 * Turns a finished observation and its disc parameters into one-line warnings. The first check
 * looks at the innermost orbit's turn per step, the second at the share of weighted light that
 * fell beyond the delay bins, and the third at the share of profiled particle-steps that fell
 * beyond the velocity bins. Each check adds a line only when its share exceeds
 * outside_light_warning or the turn exceeds innermost_turn_warning. percent_text formats the
 * shares.
 */
#include "model/observation_warnings.h"

#include <cmath>
#include <cstdio>

#include "model/population.h"

namespace discsim {

std::string innermost_turn_problem(const DiscParameters& params) {
    const double turn = kepler_angular_speed(params.kepler_k, params.r_min);
    // The negated test gives no warning when the turn is NaN as well as when it is small.
    if (!(std::fabs(turn) > innermost_turn_warning)) return {};
    char text[200];
    std::snprintf(text, sizeof text,
                  "the innermost orbit turns %.3g rad a step (more than %g): line-of-sight "
                  "velocities, formed from one step's change of depth, are off by more than "
                  "0.01 %%; lower kepler_k or raise r_min",
                  turn, innermost_turn_warning);
    return text;
}

std::string percent_text(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g %%", 100.0 * share);
    return text;
}

std::vector<std::string> observation_warnings(const DiscParameters& params, const Observation& o) {
    std::vector<std::string> warnings;
    if (std::string turn = innermost_turn_problem(params); !turn.empty())
        warnings.push_back(std::move(turn));
    double mapped = 0.0;
    for (const double cell : o.velocity_delay)
        mapped += cell;
    // The total light is the weight summed into the map plus the weight that missed it, which
    // together make up every profiled weight that landed in a profile bin.
    const double light = mapped + o.delay_missed_weight;
    // The light > 0 test keeps the share from being 0 / 0; a share of 0.002 exceeds 0.001 and
    // reads "0.2 %".
    if (light > 0.0 && o.delay_missed_weight / light > outside_light_warning) {
        warnings.push_back(percent_text(o.delay_missed_weight / light) +
                           " of the light fell at delays beyond the map's 999 bins; Ψ(τ) and "
                           "its moments leave it out");
    }
    // The first step is not profiled: every particle-step after it is.
    const auto particles = static_cast<std::uint64_t>(o.depth.size() - 1);
    // 10 steps of 1000 particles give 9 × 1000 = 9000 profiled particle-steps, and a single step
    // gives none.
    const std::uint64_t profiled = o.steps > 1 ? (o.steps - 1) * particles : 0;
    if (profiled > 0 && static_cast<double>(o.profile_missed) / static_cast<double>(profiled) >
                            outside_light_warning) {
        warnings.push_back(
            percent_text(static_cast<double>(o.profile_missed) / static_cast<double>(profiled)) +
            " of the particle-steps fell at velocities beyond the profile's bins "
            "(velocity_span); Ψ(v) and its moments leave them out");
    }
    return warnings;
}

}  // namespace discsim
