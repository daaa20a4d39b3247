/*
 * Runs one step as advance then draw, on a vector path or the plain one, with or without an
 * observer. The drawing always follows the advance, so the frame plots the positions just
 * computed.
 */
#include "render/run_step.h"

#include "model/time_step_fast.h"
#include "render/frame_drawing.h"
#include "render/frame_drawing_fast.h"

namespace discsim {

void run_step(DiscState& state, Surface& surface, InstructionSet set) {
    // Each _fast call falls back to its plain code when the set has no kernels, so passing plain
    // matches run_step_plain.
    advance_particles_fast(state.particles, state.params, state.constants, state.stream, set);
    draw_frame_fast(surface, state.particles, state.params, state.constants, set);
}

void run_step_plain(DiscState& state, Surface& surface) {
    advance_particles(state.particles, state.params, state.constants, state.stream);
    draw_frame(surface, state.particles, state.params, state.constants);
}

void run_step(DiscState& state, Surface& surface, Observation& observation, InstructionSet set) {
    // Only the advance takes the observer; the drawing is the same as without one.
    advance_particles_fast(state.particles, state.params, state.constants, state.stream,
                           observation, set);
    draw_frame_fast(surface, state.particles, state.params, state.constants, set);
}

void run_step_plain(DiscState& state, Surface& surface, Observation& observation) {
    advance_particles(state.particles, state.params, state.constants, state.stream, observation);
    draw_frame(surface, state.particles, state.params, state.constants);
}

}  // namespace discsim
