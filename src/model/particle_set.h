// Per-particle state as parallel single-precision arrays, one slot per particle.
#pragma once

#include <cstddef>
#include <vector>

#include "model/disc_parameters.h"
#include "model/particle_arrays.h"

namespace discsim {

// Particle k lives in slot k (1..count) of every array; slot 0 exists and is never used.
// Every slot is 0.0 at creation; the arrays are never resized.
struct ParticleSet : ParticleArrays<std::vector<float>> {
    explicit ParticleSet(int count = particle_count);

    int count;  // particles 1..count

    std::size_t slots() const { return static_cast<std::size_t>(count) + 1; }

    // Every array's first slot, for the vector kernels.
    ParticlePointers pointers();
};

}  // namespace discsim
