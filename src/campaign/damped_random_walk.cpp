/*
 * Draws a damped random walk (an Ornstein–Uhlenbeck process) at the given times, exactly for any
 * spacing. The first point comes from the stationary spread around the mean. Each later point
 * relaxes toward the mean by e^{-Δt/τ} and gets the rest of the variance as fresh noise.
 */
#include "campaign/damped_random_walk.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "campaign/number_text.h"
#include "campaign/random_stream.h"

namespace discsim {

LightCurve draw_damped_random_walk(std::span<const double> times, const DampedRandomWalk& walk) {
    const std::string what = "damped random walk";
    if (!std::isfinite(walk.damping_time) || !(walk.damping_time > 0.0))
        throw std::invalid_argument(what + ": the damping time " + number_text(walk.damping_time) +
                                    " must be positive");
    if (!std::isfinite(walk.sigma) || !(walk.sigma >= 0.0))
        throw std::invalid_argument(what + ": sigma " + number_text(walk.sigma) +
                                    " must be zero or positive");
    if (!std::isfinite(walk.mean))
        throw std::invalid_argument(what + ": the mean " + number_text(walk.mean) +
                                    " must be finite");
    if (times.empty()) throw std::invalid_argument(what + ": no times to draw it at");
    check_times(times, what + " times");

    RandomStream stream(walk.seed);
    LightCurve curve;
    curve.times.assign(times.begin(), times.end());
    curve.fluxes.resize(times.size());
    // Starting from the stationary distribution means the curve needs no warm-up, and sigma is its
    // long-run standard deviation.
    double x = walk.mean + walk.sigma * stream.normal();
    curve.fluxes[0] = x;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double decay = (times[i] - times[i - 1]) / walk.damping_time;
        // -expm1 keeps 1 - e^{-2Δt/τ} accurate when Δt is tiny against τ.
        const double spread = walk.sigma * std::sqrt(-std::expm1(-2.0 * decay));
        // Example: with τ = 100 and Δt = 100, the step keeps e^{-1} ≈ 0.37 of the offset from the
        // mean and adds noise of sigma·√(1 − e^{-2}) ≈ 0.93 sigma, so the variance stays sigma².
        x = walk.mean + (x - walk.mean) * std::exp(-decay) + spread * stream.normal();
        curve.fluxes[i] = x;
    }
    return curve;
}

}  // namespace discsim
