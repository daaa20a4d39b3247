// The damped random walk (Ornstein–Uhlenbeck process) that models a quasar's continuum: drawn
// exactly, by its transition law, on any sorted grid of times however uneven.
#pragma once

#include <cstdint>
#include <span>

#include "campaign/light_curve.h"

namespace discsim {

struct DampedRandomWalk {
    double damping_time = 100.0;  // τ_d, days, > 0
    double sigma = 1.0;           // the long-term rms, ≥ 0 (structure function → √2 σ)
    double mean = 0.0;            // μ, the flux it returns to
    std::uint64_t seed = 1;
};

// The walk at `times` (finite, strictly increasing), without errors: the first flux drawn from
// the stationary N(μ, σ²), then x[i+1] = μ + (x[i] - μ) e^{-Δt/τ_d}
// + σ √(1 - e^{-2Δt/τ_d}) N(0, 1), the normal deviates RandomStream(seed).normal() in turn, so
// that a seed gives the same curve everywhere. Throws std::invalid_argument on a bad grid or
// parameter.
LightCurve draw_damped_random_walk(std::span<const double> times, const DampedRandomWalk& walk);

}  // namespace discsim
