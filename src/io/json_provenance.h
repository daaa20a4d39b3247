// What every summary.json says of its run, written once: the program, command line, steps,
// particles and seed, and parameters as JSON numbers.
#pragma once

#include <nlohmann/json.hpp>

#include "io/run_provenance.h"
#include "model/parameter_settings.h"

namespace discsim {

// {"program": {name, version}, "command_line", "steps", "particles", "seed"}, in that order.
nlohmann::ordered_json run_json(const RunRecord& run);

// A parameter's value as a JSON number: an integer for the integer fields, else the double of
// the float's shortest decimal (so 0.01f is written 0.01).
nlohmann::ordered_json parameter_json(const ParameterText& parameter);

}  // namespace discsim
