// The emission line's echo of the continuum: L(t) = Σ_k w_k C(t - τ_k), the transfer function
// Ψ(τ) as weights w_k on delay bins centred at τ_k = first_delay + k Δτ, for the whole line and for
// each velocity bin of a velocity-delay map.
//
// What is computed, exactly. The continuum C is first resampled on the grid g_n = s_0 + n Δτ
// (s_0 its first time; n = 0 .. N-1, the points at or below its last time, as regular_grid
// places them) by straight lines between its samples; C̃ is that resampled continuum joined by
// straight lines. The line is
//     L(t) = Σ_k w_k C̃(t - τ_k),
// the weights scaled to sum to 1. Since every t - τ_k lies the same fraction f of a step past a
// grid point, L is exactly the straight line between its values L_m = Σ_k w_k C̃(g_{m-k}) at the
// times u_m = s_0 + τ_0 + m Δτ: a discrete convolution on the grid, interpolated linearly. Both
// paths compute that: the direct one sums each L_m needed, the FFT one convolves the whole grid at
// once with FFTW; they agree to rounding (a few 1e-15 of the largest flux on grids of 10^5
// points). When the continuum lies on the grid already (sampled every Δτ from s_0, as a walk
// drawn on regular_grid(s_0, ..., Δτ) is), C̃ is the continuum itself and L the plain sum over
// its samples.
//
// Where the line is defined: t gives NaN unless every t - τ_k with w_k ≠ 0 lies within the grid
// [g_0, g_{N-1}]; with k_lo, k_hi the first and last bins of non-zero weight, that is
// k_hi ≤ (t - u_0) / Δτ ≤ N - 1 + k_lo (a time within 1e-9 of a step of a grid time counts as on
// it). The grid ends at the continuum's last time when the continuum spans whole steps, up to a
// step short of it otherwise.
//
// Problems with the inputs are thrown as std::invalid_argument with a message for the user.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "campaign/light_curve.h"

namespace discsim {

// Ψ(τ) over delay bins of one width.
struct TransferFunction {
    double first_delay = 0.0;     // τ_0, days: the centre of bin 0 (may be negative)
    double delay_step = 1.0;      // Δτ, days, > 0: the bins' spacing and width
    std::vector<double> weights;  // Ψ_k Δτ, finite, ≥ 0, not all 0; used scaled to sum to 1
};

// Ψ(v, τ) over delay bins of one width, as velocity_bins weights per delay bin.
struct VelocityDelayMap {
    double first_delay = 0.0;       // as TransferFunction
    double delay_step = 1.0;        // as TransferFunction
    std::size_t velocity_bins = 0;  // > 0
    // Delay-major: weights[k * velocity_bins + j] for delay bin k, velocity bin j; finite, ≥ 0,
    // not all 0; used scaled so that the whole map sums to 1, so that the velocity bins' curves
    // add up to the whole line's.
    std::vector<double> weights;
};

// Which way to compute the echo. Both give the same numbers to rounding; automatic picks the
// faster for the sizes at hand.
enum class ConvolutionPath { automatic, direct, fft };

// The times at which the line is defined (see above), from the first to the last.
struct TimeRange {
    double first = 0.0, last = 0.0;
};

// The first and last times at which line_light_curve(continuum, psi, ...) is not NaN. Throws
// when the inputs are bad or the resampled continuum spans fewer days than the delays of
// non-zero weight do, so that the line is nowhere defined.
TimeRange line_time_range(const LightCurve& continuum, const TransferFunction& psi);

// L(t) at each of `times` (finite, in any order), NaN where undefined. The continuum's errors
// are not used. Throws as line_time_range.
std::vector<double> line_light_curve(const LightCurve& continuum, const TransferFunction& psi,
                                     std::span<const double> times,
                                     ConvolutionPath path = ConvolutionPath::automatic);

// For each velocity bin j, its line L_j(t) = Σ_k w_jk C̃(t - τ_k) at `times`: curves[j][i]. Each
// bin is defined where its own non-zero weights reach the continuum; a bin with no weight is 0
// at every time. Throws when the inputs are bad or the resampled continuum spans fewer days than
// the delays of non-zero weight anywhere in the map.
std::vector<std::vector<double>> velocity_resolved_light_curves(
    const LightCurve& continuum, const VelocityDelayMap& map, std::span<const double> times,
    ConvolutionPath path = ConvolutionPath::automatic);

}  // namespace discsim
