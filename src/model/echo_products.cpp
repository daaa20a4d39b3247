/*
 * Reduces an Observation's delay-by-velocity map to one-dimensional responses and their
 * statistics. The axes give each bin's centre and width, and map_summed collapses the map one way
 * or the other. The weighted statistics then read those sums against an axis. echo_products runs
 * them all in turn and also keeps unit-sum copies, the total weight and the central ranges used
 * for plots; a statistic with no positive weight comes out as NaN.
 */
#include "model/echo_products.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace discsim {

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// The sizes must agree. The assert checks this in debug builds, and min keeps the indexing in
// bounds when asserts are off.
std::size_t bin_total(std::span<const double> bins, const BinAxis& axis) {
    assert(bins.size() == axis.centre.size());
    return std::min(bins.size(), axis.centre.size());
}

// Bin indices in the order of rising coordinate.
std::vector<std::size_t> rising_order(std::size_t n, const BinAxis& axis) {
    std::vector<std::size_t> order(n);
    // The direction is judged from the first and last centres alone, so an axis whose centres fall
    // gets reversed indices. An axis of one bin or none counts as rising.
    const bool rising = n < 2 || axis.centre[0] <= axis.centre[n - 1];
    for (std::size_t i = 0; i < n; ++i)
        order[i] = rising ? i : n - 1 - i;
    return order;
}

double total_of(std::span<const double> bins, std::size_t n) {
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        total += bins[i];
    return total;
}

}  // namespace

BinAxis delay_axis(const Observation& o) {
    BinAxis axis;
    axis.width = 1.0;
    axis.centre.resize(histogram_slots);
    for (int b = 0; b < histogram_slots; ++b)
        axis.centre[static_cast<std::size_t>(b)] = delay_bin_centre(b, o.source_depth);
    return axis;
}

BinAxis velocity_axis(const Observation& o) {
    BinAxis axis;
    // The absolute value keeps the width positive whatever the sign of velocity_span.
    axis.width = std::abs(static_cast<double>(o.params.velocity_span)) / bin_count;
    axis.centre.resize(histogram_slots);
    for (int b = 0; b < histogram_slots; ++b)
        axis.centre[static_cast<std::size_t>(b)] = profile_bin_velocity(b, o.params.velocity_span);
    return axis;
}

namespace {

// The map summed over one axis: one sum per bin of the other, in bin order. The cells are read
// in the order they are stored, each profile bin's delays together: a delay bin's sum takes its
// cells one profile bin after another all the same, in the same order as read across.
std::vector<double> map_summed(const Observation& o, bool per_delay_bin) {
    std::vector<double> psi(histogram_slots, 0.0);
    for (int v = 0; v < histogram_slots; ++v) {
        double& profile_sum = psi[static_cast<std::size_t>(v)];
        for (int d = 0; d < histogram_slots; ++d) {
            const double cell = o.map_cell(d, v);
            if (per_delay_bin) {
                // Per delay bin, the sum lands at index d, gathered across every v; otherwise it
                // lands at index v, gathered across every d. The same loop serves both.
                psi[static_cast<std::size_t>(d)] += cell;
            } else {
                profile_sum += cell;
            }
        }
    }
    return psi;
}

}  // namespace

std::vector<double> delay_response(const Observation& o) {
    return map_summed(o, true);
}

std::vector<double> velocity_response(const Observation& o) {
    return map_summed(o, false);
}

std::vector<double> unit_sum(std::span<const double> bins) {
    const double total = total_of(bins, bins.size());
    std::vector<double> unit(bins.size(), 0.0);
    // A total that is zero, negative, NaN or infinite gives all zeros instead of a division by it.
    if (!(total > 0.0) || !std::isfinite(total)) return unit;
    for (std::size_t i = 0; i < bins.size(); ++i)
        unit[i] = bins[i] / total;
    return unit;
}

double weighted_centroid(std::span<const double> bins, const BinAxis& axis) {
    const std::size_t n = bin_total(bins, axis);
    double total = 0.0, moment = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        total += bins[i];
        moment += bins[i] * axis.centre[i];
    }
    // With no positive total, for example when every bin is zero, the result is NaN instead of a
    // division by zero.
    return total > 0.0 ? moment / total : not_a_number;
}

double weighted_dispersion(std::span<const double> bins, const BinAxis& axis) {
    const std::size_t n = bin_total(bins, axis);
    const double centroid = weighted_centroid(bins, axis);
    if (std::isnan(centroid)) return not_a_number;
    double total = 0.0, moment = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = axis.centre[i] - centroid;
        total += bins[i];
        moment += bins[i] * dx * dx;
    }
    // This total matches the centroid's total, which was positive, so the division is defined. The
    // result is the square root of the weighted mean squared offset, a population dispersion.
    return std::sqrt(moment / total);
}

double weighted_quantile(std::span<const double> bins, const BinAxis& axis, double q) {
    const std::size_t n = bin_total(bins, axis);
    const double total = total_of(bins, n);
    // q must lie strictly between 0 and 1; a q of 0 or 1 gives NaN.
    if (!(total > 0.0) || !(q > 0.0 && q < 1.0)) return not_a_number;
    const double target = q * total;
    double below = 0.0;  // the weight of the bins before this one
    double last_upper_edge = not_a_number;
    for (const std::size_t i : rising_order(n, axis)) {
        const double w = bins[i];
        // Empty, negative and NaN bins are skipped, so a quantile never falls inside one of them.
        if (!(w > 0.0)) continue;
        const double lower_edge = axis.centre[i] - 0.5 * axis.width;
        if (below + w >= target) {
            // The fraction reached inside this bin, its weight spread evenly over its width.
            const double inside = std::clamp((target - below) / w, 0.0, 1.0);
            // Example: bins {1, 3} on centres {0, 1} with width 1 and q = 0.5 give a target of 2.
            // The first bin leaves below at 1, the second reaches 4 >= 2, inside = 1/3, and the
            // result is 0.5 + 1/3 = 0.833.
            return lower_edge + inside * axis.width;
        }
        below += w;
        last_upper_edge = lower_edge + axis.width;
    }
    // Only rounding in the running sum can leave the target unreached: the top of the weight.
    return last_upper_edge;
}

double full_width_half_maximum(std::span<const double> bins, const BinAxis& axis) {
    const std::size_t n = bin_total(bins, axis);
    double peak = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        peak = std::max(peak, bins[i]);
    if (!(peak > 0.0)) return not_a_number;
    const double half = 0.5 * peak;

    // A bin and its neighbour beyond it; past the axis's end an empty bin one width further on.
    struct Point {
        double x, w;
    };
    const auto point = [&](std::size_t i, std::ptrdiff_t step) -> Point {
        const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) + step;
        if (j >= 0 && j < static_cast<std::ptrdiff_t>(n))
            return {axis.centre[static_cast<std::size_t>(j)], bins[static_cast<std::size_t>(j)]};
        const double direction = n < 2 ? 1.0 : (axis.centre[n - 1] >= axis.centre[0] ? 1.0 : -1.0);
        // Past the end, the empty bin continues in the axis's own direction, so a peak in an edge
        // bin still crosses half within one width outside the axis.
        return {axis.centre[i] + static_cast<double>(step) * direction * axis.width, 0.0};
    };
    // Where the line from the inner point (at or above half) to the outer one (below) crosses
    // half.
    const auto crossing = [&](Point inner, Point outer) {
        // The outer point lies below half and the inner one at or above it, so inner.w - outer.w
        // is positive.
        return inner.x + (inner.w - half) / (inner.w - outer.w) * (outer.x - inner.x);
    };

    std::size_t first = 0;
    // Both scans stop, because the peak bin holds at least half. first becomes the first bin at or
    // above half, and last the final one.
    while (bins[first] < half)
        ++first;
    std::size_t last = n - 1;
    while (bins[last] < half)
        --last;
    // Example: bins {0, 2, 4, 2, 0} on centres 0 to 4 give a half of 2, with first at 1 and last
    // at 3. Each crossing falls on its own centre, so the width is 2.
    const double left = crossing({axis.centre[first], bins[first]}, point(first, -1));
    const double right = crossing({axis.centre[last], bins[last]}, point(last, +1));
    return std::abs(right - left);
}

CoordinateRange central_range(std::span<const double> bins, const BinAxis& axis, double fraction) {
    return {weighted_quantile(bins, axis, 0.5 * (1.0 - fraction)),
            weighted_quantile(bins, axis, 0.5 * (1.0 + fraction))};
}

DelayMoments delay_moments(std::span<const double> bins, const BinAxis& axis) {
    DelayMoments m;
    m.centroid_lag = weighted_centroid(bins, axis);
    m.median_lag = weighted_quantile(bins, axis, 0.5);
    m.lower_quartile = weighted_quantile(bins, axis, 0.25);
    m.upper_quartile = weighted_quantile(bins, axis, 0.75);
    // This is NaN when there is no positive weight, because both quartiles are then NaN.
    m.interquartile_range = m.upper_quartile - m.lower_quartile;
    return m;
}

LineMoments line_moments(std::span<const double> bins, const BinAxis& axis) {
    LineMoments m;
    m.velocity_centroid = weighted_centroid(bins, axis);
    m.fwhm = full_width_half_maximum(bins, axis);
    m.sigma_line = weighted_dispersion(bins, axis);
    return m;
}

EchoProducts echo_products(const Observation& o) {
    EchoProducts e;
    e.delay_axis = delay_axis(o);
    e.velocity_axis = velocity_axis(o);
    e.delay_response = delay_response(o);
    e.delay_response_unit = unit_sum(e.delay_response);
    e.velocity_response = velocity_response(o);
    e.velocity_response_unit = unit_sum(e.velocity_response);
    // The delay response holds every map cell once, so its sum is the total weight of the map.
    e.total_weight = total_of(e.delay_response, e.delay_response.size());
    e.delay = delay_moments(e.delay_response, e.delay_axis);
    e.line = line_moments(e.velocity_response, e.velocity_axis);
    e.delay_range = central_range(e.delay_response, e.delay_axis, plotted_weight_fraction);
    e.velocity_range = central_range(e.velocity_response, e.velocity_axis, plotted_weight_fraction);
    return e;
}

}  // namespace discsim
