/*
 * Checks a grid's inputs and counts its points. regular_grid takes that count and fills each point
 * with grid_point, so the list ends exactly where the count does.
 */
#include "campaign/regular_grid.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "campaign/number_text.h"

namespace discsim {
namespace {

[[noreturn]] void fail(std::string_view what, const std::string& problem) {
    throw std::invalid_argument(std::string(what) + ": " + problem);
}

}  // namespace

std::size_t regular_grid_count(double start, double end, double step, std::string_view what,
                               std::string_view step_name) {
    if (!std::isfinite(start) || !std::isfinite(end))
        fail(what, "the start " + number_text(start) + " and end " + number_text(end) +
                       " must be finite");
    if (!std::isfinite(step) || !(step > 0.0))
        fail(what, "the " + std::string(step_name) + " " + number_text(step) + " must be positive");
    if (end < start)
        fail(what, "the end " + number_text(end) + " comes before the start " + number_text(start));
    const double steps = std::floor((end - start) / step);
    // The negated comparison also rejects an infinite quotient, such as a tiny step over a wide
    // span gives. Below the limit, the cast to size_t stays in range.
    if (!(steps < static_cast<double>(max_grid_points)))
        fail(what, "a " + std::string(step_name) + " of " + number_text(step) + " over " +
                       number_text(end - start) + " days makes more than " +
                       std::to_string(max_grid_points) + " points");
    // The quotient may round either way: settle the last point by the points themselves.
    auto last = static_cast<std::size_t>(steps);
    while (last > 0 && grid_point(start, step, last) > end)
        --last;
    // With start 0, step 0.1 and end 0.3, the quotient is 2.9999999999999996 and floors to 2.
    // Point 3 is 0.30000000000000004, above 0.3, so the count stays 3.
    while (grid_point(start, step, last + 1) <= end)
        ++last;
    return last + 1;
}

std::vector<double> regular_grid(double start, double end, double step, std::string_view what,
                                 std::string_view step_name) {
    const std::size_t n = regular_grid_count(start, end, step, what, step_name);
    std::vector<double> points(n);
    for (std::size_t i = 0; i < n; ++i)
        points[i] = grid_point(start, step, i);
    return points;
}

}  // namespace discsim
