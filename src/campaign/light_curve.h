// A light curve, observed or modelled: fluxes at strictly increasing times, each with its
// one-sigma error when it has errors, and the checks every function of the campaign library makes
// on one before using it. Problems are reported by throwing std::invalid_argument with a message
// meant for the user as it is.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace discsim {

struct LightCurve {
    std::vector<double> times;   // days, finite and strictly increasing
    std::vector<double> fluxes;  // one per time, finite
    std::vector<double> errors;  // one per time, finite and positive; empty for a curve without
};

// Whether a curve must carry errors (the FR/RSS errors need them; a model continuum has none).
enum class ErrorsNeeded { no, yes };

// Returns normally only when the curve is sound: as many fluxes (and errors, unless they are
// empty and not needed) as times, at least one point, finite strictly increasing times, finite
// fluxes, finite positive errors. Otherwise throws std::invalid_argument naming `what` and the
// first bad point: by its line in the file when `line_numbers` (one per point) is given, else by
// its position counted from 1.
void check_light_curve(const LightCurve& curve, std::string_view what,
                       ErrorsNeeded errors = ErrorsNeeded::no,
                       std::span<const std::size_t> line_numbers = {});

// Throws std::invalid_argument naming `what` unless the times are finite and strictly
// increasing (positions counted from 1 in the message).
void check_times(std::span<const double> times, std::string_view what);

}  // namespace discsim
