// The phase wrap: a phase that reaches a full turn is brought back into [0, full turn).
#pragma once

#include <cmath>

#include "model/disc_parameters.h"

namespace discsim {

// Brings a phase at or past a full turn back into [0, full turn); smaller phases pass unchanged.
// Without this a single-precision phase loses the angular speed within ~20 million steps and the
// disc freezes; the comparison and the reduction are done in double.
inline float wrap_phase(float phase) {
    const double p = phase;
    if (!(p >= full_turn)) return phase;
    return static_cast<float>(p - std::floor(p / full_turn) * full_turn);
}

}  // namespace discsim
