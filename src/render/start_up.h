// The start-up order shared by the window program and the headless tool, less the window.
#pragma once

#include <cstdint>
#include <optional>

#include "model/deviate_stream.h"
#include "model/disc_parameters.h"
#include "model/particle_set.h"
#include "model/time_step.h"
#include "render/surface.h"

namespace discsim {

// Everything the run owns for its whole length; nothing here is released before the end.
struct DiscState {
    ParticleSet particles;
    DiscParameters params;
    StepConstants constants;
    DeviateStream stream;
};

// Runs start-up after the window: the zeroed particle arrays, the parameters and their derived
// values, the seed (from the clock when none is given), the centre marker, then the population,
// which is the first 40,000 deviates after the seed. Returns the seed used.
std::uint32_t start_disc(DiscState& state, Surface& surface, const DiscParameters& params,
                         std::optional<std::uint32_t> seed);

}  // namespace discsim
