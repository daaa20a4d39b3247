// One step of the run without the key poll: advance every particle, then draw the frame.
#pragma once

#include "model/instruction_set.h"
#include "model/observation.h"
#include "render/start_up.h"
#include "render/surface.h"

namespace discsim {

// One step on a vector path the processor runs (the widest unless told) for the advance and the
// drawing: the same results as run_step_plain, bit for bit.
void run_step(DiscState& state, Surface& surface, InstructionSet set = widest_instruction_set());

// The same step on the plain scalar path, the definition of the results.
void run_step_plain(DiscState& state, Surface& surface);

// One step with the observer, on a vector path the processor runs (the widest unless told): the
// same results as run_step_plain with the observer, bit for bit.
void run_step(DiscState& state, Surface& surface, Observation& observation,
              InstructionSet set = widest_instruction_set());

// One step with the observer on the plain scalar path, the definition of the results.
void run_step_plain(DiscState& state, Surface& surface, Observation& observation);

}  // namespace discsim
