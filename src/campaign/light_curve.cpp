/*
 * Validates light curves and time grids, throwing std::invalid_argument with messages that name
 * the input and the first bad point, by file line when line numbers are given. check_light_curve
 * checks sizes and the presence of errors first, then all times, then each flux and error in turn,
 * so the problem reported is the first in that order, not necessarily the earliest point.
 */
#include "campaign/light_curve.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "campaign/number_text.h"

namespace discsim {
namespace {

// "line 7" or "point 7": where the user finds point i.
std::string where(std::size_t i, std::span<const std::size_t> line_numbers) {
    // When given, line_numbers holds one entry per point, so index i is valid in it.
    if (!line_numbers.empty()) return "line " + std::to_string(line_numbers[i]);
    return "point " + std::to_string(i + 1);
}

[[noreturn]] void fail(std::string_view what, const std::string& problem) {
    throw std::invalid_argument(std::string(what) + ": " + problem);
}

void check_time_order(std::span<const double> times, std::string_view what,
                      std::span<const std::size_t> line_numbers) {
    for (std::size_t i = 0; i < times.size(); ++i) {
        const double t = times[i];
        if (!std::isfinite(t))
            fail(what, where(i, line_numbers) + ": the time is " + number_text(t));
        if (i == 0) continue;
        const double previous = times[i - 1];
        // Equality is tested before order, so a repeated time gets its own message.
        if (t == previous)
            fail(what, where(i, line_numbers) + ": the time " + number_text(t) + " repeats " +
                           where(i - 1, line_numbers) + "'s (each time may appear once)");
        if (t < previous)
            fail(what, where(i, line_numbers) + ": the time " + number_text(t) + " comes before " +
                           where(i - 1, line_numbers) + "'s " + number_text(previous) +
                           " (times must be sorted in increasing order)");
    }
}

}  // namespace

void check_times(std::span<const double> times, std::string_view what) {
    check_time_order(times, what, {});
}

void check_light_curve(const LightCurve& curve, std::string_view what, ErrorsNeeded errors,
                       std::span<const std::size_t> line_numbers) {
    const std::size_t n = curve.times.size();
    // An empty curve is rejected before any other check.
    if (n == 0) fail(what, "the light curve has no points");
    if (curve.fluxes.size() != n)
        fail(what, "the light curve has " + std::to_string(n) + " times but " +
                       std::to_string(curve.fluxes.size()) + " fluxes");
    // Empty errors mean a curve without errors; any errors present must number exactly n.
    const bool has_errors = !curve.errors.empty();
    if (!has_errors && errors == ErrorsNeeded::yes)
        fail(what, "the light curve has no flux errors, and they are needed here");
    if (has_errors && curve.errors.size() != n)
        fail(what, "the light curve has " + std::to_string(n) + " times but " +
                       std::to_string(curve.errors.size()) + " errors");
    // All times are checked before any flux, so a bad time at point 5 is reported ahead of a bad
    // flux at point 1.
    check_time_order(curve.times, what, line_numbers);
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(curve.fluxes[i]))
            fail(what, where(i, line_numbers) + ": the flux is " + number_text(curve.fluxes[i]));
        if (!has_errors) continue;
        const double e = curve.errors[i];
        // The negated test rejects zero and negative errors as well as non-finite ones.
        if (!std::isfinite(e) || !(e > 0.0))
            fail(what, where(i, line_numbers) + ": the flux error is " + number_text(e) +
                           " (errors must be positive)");
    }
}

}  // namespace discsim
