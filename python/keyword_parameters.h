// Python keywords and values read as discsim-headless reads --seed and --set.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>

#include "model/disc_parameters.h"
#include "model/observation.h"

namespace discsim {

// Applies each keyword NAME=value in order with the model's set_parameter, as --set NAME=VALUE
// does: a float is given as its shortest decimal (its repr), so the same text in Python and on the
// command line gives the same single-precision value. observation is null when the disc is not
// observed. Then makes the model's one check of a run's values. Throws ValueError with the
// command line's message for an unknown name, a value that is not finite or out of range, an
// observer's parameter without observing, or values no run takes; TypeError for a value that is
// not a number (or not a whole number, for the integer fields).
void apply_keywords(const pybind11::kwargs& keywords, DiscParameters& params,
                    ObservationParameters* observation);

// The seed as --seed takes it: None for the clock's, else a whole number 0 to 4294967295.
// Throws ValueError when out of range, TypeError when not a whole number.
std::optional<std::uint32_t> seed_from(pybind11::handle seed);

// A parameter's value for Python: a float as its shortest decimal (0.01f is 0.01), or an int.
pybind11::object parameter_value(float value);

}  // namespace discsim
