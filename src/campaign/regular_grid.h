// Evenly spaced times: the one rule by which a campaign's cadence and the echo's delay grid place
// their points, so that a continuum drawn on one lies exactly on the other.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace discsim {

// The most points a regular grid may have (a guard against a step far too small for its span).
inline constexpr std::size_t max_grid_points = 100'000'000;

// How many points start + i * step (i = 0, 1, ...; each computed so, in double) lie at or below
// end. Throws std::invalid_argument naming `what` (and the step by `step_name`, as the user knows
// it) unless start, end and step are finite, step > 0, end >= start and the count is at most
// max_grid_points.
std::size_t regular_grid_count(double start, double end, double step, std::string_view what,
                               std::string_view step_name);

// The points start + i * step at or below end, in that order (checks as regular_grid_count).
std::vector<double> regular_grid(double start, double end, double step, std::string_view what,
                                 std::string_view step_name);

// The grid's point i: start + i * step, computed as the grid computes it.
inline double grid_point(double start, double step, std::size_t i) {
    return start + static_cast<double>(i) * step;
}

}  // namespace discsim
