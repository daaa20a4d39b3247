// The step in vector lanes beside the plain one: every stored float and every deviate taken the
// same, bit for bit, as advance_particles.
#pragma once

#include "model/deviate_stream.h"
#include "model/disc_parameters.h"
#include "model/instruction_set.h"
#include "model/particle_set.h"
#include "model/time_step.h"

namespace discsim {

// Advances particles 1..count by one step with the given path, one of runnable_instruction_sets()
// (plain runs advance_particles itself); the result is advance_particles' to the last bit.
// Precondition, as populate_disc and every step leave it: each angular_speed is
// kepler_angular_speed of its radius (a block of particles whose radii all stay the same keeps its
// speeds without recomputing them). Allocates nothing. Returns how many times a block of lanes,
// or one part of its step, went to the plain formulas where the lanes could not prove a result
// (0 on plain, which has no lanes): a measure of how much of the step ran in lanes.
int advance_particles_fast(ParticleSet& particles, const DiscParameters& params,
                           const StepConstants& constants, DeviateStream& stream,
                           InstructionSet set = widest_instruction_set());

// The observed step on the given path: advance_particles with the observer to the last bit
// (every particle array, every observation array, sum and counter, the random stream's position).
// Same precondition and result as above; allocates nothing. The observation must be sized for
// the same particle count.
int advance_particles_fast(ParticleSet& particles, const DiscParameters& params,
                           const StepConstants& constants, DeviateStream& stream,
                           Observation& observation, InstructionSet set = widest_instruction_set());

// True when that path's step would round d to float in lanes: every double within 1024 ulps of d
// rounds to the same float (float_rounding_guard.inl). Plain, which has no lanes, says false.
bool float_rounding_certain(InstructionSet set, double d);

// a * b + c evaluated as the step's code on that path evaluates such a formula: a separate
// multiply and add, never one fused multiply-add.
double multiply_add(InstructionSet set, double a, double b, double c);

// The deviates that path's lanes make of the words from `words` on, one per lane, into out (room
// for 8); returns how many: 0 for plain, which has no lanes.
int lane_deviates(InstructionSet set, const std::uint32_t* words, double* out);

}  // namespace discsim
