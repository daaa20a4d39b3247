// The state of one disc for its whole run: its particles, its parameters with the values derived
// from them, and its random stream.
#pragma once

#include "model/deviate_stream.h"
#include "model/disc_parameters.h"
#include "model/particle_set.h"
#include "model/time_step.h"

namespace discsim {

// Everything the run owns for its whole length; nothing here is released before the end.
struct DiscState {
    ParticleSet particles;
    DiscParameters params;
    StepConstants constants;
    DeviateStream stream;
};

}  // namespace discsim
