// Light curves from text: one point a line, its time, flux and (optionally) error, separated by
// whitespace or by commas; everything from a '#' on, and blank lines, are ignored.
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "campaign/light_curve.h"

namespace discsim {

// Reads every point of `in`: each data line holds three numbers (time, flux, error) or, in every
// line of the file alike, two (time, flux: a curve without errors). Returns a curve that passes
// check_light_curve; throws std::invalid_argument naming `what` and the line number of the first
// bad line otherwise (a word that is no number, a wrong count of columns, an empty comma-separated
// field, unsorted or repeated times, a flux that is not finite, an error that is not positive,
// or no data line at all).
LightCurve read_light_curve(std::istream& in, std::string_view what);

// read_light_curve of the file at `path`, named by its path in messages; throws
// std::invalid_argument when the file cannot be opened.
LightCurve read_light_curve_file(const std::string& path);

}  // namespace discsim
