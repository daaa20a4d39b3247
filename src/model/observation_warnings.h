// The warnings of an observed run: what makes its echo less than it seems. One line each, for
// stderr and the summaries.
#pragma once

#include <string>
#include <vector>

#include "model/disc_parameters.h"
#include "model/observation.h"

namespace discsim {

// A share of the light (or of the particle-steps) above this beyond a grid draws a warning.
inline constexpr double outside_light_warning = 0.001;

// The turn a step of the innermost orbit beyond which the observer's velocities, formed from one
// step's change of depth, are off by more than about 0.01 %: 1 - sinc(0.025) = 1.04e-4.
inline constexpr double innermost_turn_warning = 0.05;

// The warning for a run whose innermost orbit (at r_min) turns more than innermost_turn_warning
// a step, or an empty string.
std::string innermost_turn_problem(const DiscParameters& params);

// "12.5 %" for a share of 0.125.
std::string percent_text(double share);

// The warnings of an observation in model units: the innermost orbit's turn, light at delays
// beyond the map's bins, particle-steps at velocities beyond the profile's bins.
std::vector<std::string> observation_warnings(const DiscParameters& params,
                                              const Observation& observation);

}  // namespace discsim
