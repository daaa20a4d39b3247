// One step of the disc: every particle turned along its orbit, projected, and its radius evolved.
#pragma once

#include "model/deviate_stream.h"
#include "model/disc_parameters.h"
#include "model/observation.h"
#include "model/particle_set.h"
#include "model/vector_kernels.h"

namespace discsim {

// The values derived once from the parameters that the step reads.
struct StepConstants {
    ViewTilt view;
    SourcePoint source;
    float softening_sq = 0.0f;
};

// Derives the view tilt, the source point and softening_sq from the parameters.
StepConstants derive_step_constants(const DiscParameters& params);

// What the step reads: the parameters and the derived values, widened to double.
StepValues step_values(const DiscParameters& params, const StepConstants& constants);

// Advances particles 1..count by one step in index order, leaving screen_x, screen_y and
// source_dist for this step and radius, phase and angular_speed ready for the next. Takes one
// deviate per particle, two for a respawned one. Allocates nothing.
void advance_particles(ParticleSet& particles, const DiscParameters& params,
                       const StepConstants& constants, DeviateStream& stream);

// The same step with the observer: after each particle's screen position its depth, its
// line-of-sight velocity (taking four deviates first, before the threshold deviate) and, after
// source_dist, its weight into the line profile and the velocity-delay map (not in the first
// observed step) and its delay into the delay histogram and sums. The particles end exactly as
// the plain step leaves them given the same threshold and respawn deviates. Allocates nothing.
// The observation must be sized for the same particle count.
void advance_particles(ParticleSet& particles, const DiscParameters& params,
                       const StepConstants& constants, DeviateStream& stream,
                       Observation& observation);

}  // namespace discsim
