// The echo as it is measured: the light-weighted responses over delay, Ψ(τ), and over velocity,
// Ψ(v), taken from the velocity-delay map, and their moments (centroid and median lag, velocity
// centroid, FWHM, line dispersion). Plain functions over an Observation, or over any binned
// weights with their axis.
#pragma once

#include <span>
#include <vector>

#include "model/observation.h"

namespace discsim {

// Where the bins of a histogram lie: bin b covers centre[b] ± width / 2. The centres run
// monotonically, upwards or downwards (a negative velocity_span mirrors the profile).
struct BinAxis {
    std::vector<double> centre;  // the coordinate of each bin's centre
    double width = 0.0;          // the bins' width, positive
};

// The delay bins 0..1000: bin b covers [delay_bin_lower_edge(b), that + 1).
BinAxis delay_axis(const Observation& observation);

// The profile bins 0..1000: bin b is centred on profile_bin_velocity(b), velocity_span / 1000 wide.
BinAxis velocity_axis(const Observation& observation);

// Ψ(τ): the map summed over velocity, the summed weight per delay bin 0..1000 (velocities in
// ascending bin order, in double).
std::vector<double> delay_response(const Observation& observation);

// Ψ(v): the map summed over delay, the summed weight per profile bin 0..1000 (delays in
// ascending bin order, in double). The observer's own line_profile holds the same weights summed
// in single precision.
std::vector<double> velocity_response(const Observation& observation);

// The bins divided by their sum, so that they sum to 1; all 0 when the sum is 0 or not finite.
std::vector<double> unit_sum(std::span<const double> bins);

// Σ w_i x_i / Σ w_i over the bin centres x_i; NaN when Σ w_i is 0.
double weighted_centroid(std::span<const double> bins, const BinAxis& axis);

// sqrt(Σ w_i (x_i - centroid)² / Σ w_i), the second moment about the centroid; NaN when Σ w_i is
// 0.
double weighted_dispersion(std::span<const double> bins, const BinAxis& axis);

// The coordinate below which the fraction q (0 < q < 1) of the weight lies, each bin's weight
// spread evenly over its width: the lowest x with F(x) = q, F the cumulative weight fraction
// rising linearly across each bin. NaN when Σ w_i is 0 or q lies outside (0, 1).
double weighted_quantile(std::span<const double> bins, const BinAxis& axis, double q);

// The full width at half maximum: the distance between the outermost points where the bins,
// joined linearly from centre to centre, cross half the largest bin (beyond either end of the
// axis lies an empty bin). NaN when every bin is 0.
double full_width_half_maximum(std::span<const double> bins, const BinAxis& axis);

// The central range that holds `fraction` of the weight: the quantiles (1 - fraction) / 2 and
// (1 + fraction) / 2. Both NaN when Σ w_i is 0.
struct CoordinateRange {
    double low = 0.0, high = 0.0;
};
CoordinateRange central_range(std::span<const double> bins, const BinAxis& axis, double fraction);

// The moments of Ψ(τ); every field NaN when no weight reached the map.
struct DelayMoments {
    double centroid_lag = 0.0;         // weighted_centroid
    double median_lag = 0.0;           // weighted_quantile 0.5
    double lower_quartile = 0.0;       // weighted_quantile 0.25
    double upper_quartile = 0.0;       // weighted_quantile 0.75
    double interquartile_range = 0.0;  // upper_quartile - lower_quartile
};
DelayMoments delay_moments(std::span<const double> delay_bins, const BinAxis& axis);

// The moments of Ψ(v); every field NaN when no weight reached the map.
struct LineMoments {
    double velocity_centroid = 0.0;  // weighted_centroid
    double fwhm = 0.0;               // full_width_half_maximum
    double sigma_line = 0.0;         // weighted_dispersion
};
LineMoments line_moments(std::span<const double> velocity_bins, const BinAxis& axis);

// The share of the weight the default plot ranges hold: 99.9 %.
inline constexpr double plotted_weight_fraction = 0.999;

// Everything above for one observation, computed once.
struct EchoProducts {
    BinAxis delay_axis, velocity_axis;
    std::vector<double> delay_response, delay_response_unit;        // Ψ(τ), and to unit sum
    std::vector<double> velocity_response, velocity_response_unit;  // Ψ(v), and to unit sum
    double total_weight = 0.0;  // Σ Ψ(τ): every weight in the map
    DelayMoments delay;
    LineMoments line;
    CoordinateRange delay_range, velocity_range;  // central plotted_weight_fraction of each
};
EchoProducts echo_products(const Observation& observation);

}  // namespace discsim
