// The start-up order of every run, less the window: what a DiscRun runs when it is made, and what
// tests that build a state of their own call.
#pragma once

#include <cstdint>
#include <optional>

#include "model/disc_parameters.h"
#include "model/disc_state.h"
#include "render/surface.h"

namespace discsim {

// Runs start-up after the window: the zeroed particle arrays, the parameters and their derived
// values, the seed (from the clock when none is given), the centre marker, then the population,
// which is the first 40,000 deviates after the seed. Returns the seed used.
std::uint32_t start_disc(DiscState& state, Surface& surface, const DiscParameters& params,
                         std::optional<std::uint32_t> seed);

}  // namespace discsim
