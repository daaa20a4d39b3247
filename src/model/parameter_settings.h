// Every parameter as text: reading NAME=VALUE settings and numbers the way every front end
// (command line, Python) reads them, writing values back as text that reads back to them, and
// the one check of the values a run is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/disc_parameters.h"
#include "model/observation.h"

namespace discsim {

// Parses a whole decimal unsigned integer no larger than max; nothing on any other text.
std::optional<std::uint64_t> parse_unsigned(const std::string& text, std::uint64_t max);

// A finite decimal number as the nearest float (rounded once); nothing, with the problem ("is not
// a number", "is too large for single precision ...") in problem, on any other text.
std::optional<float> parse_float(const std::string& text, std::string& problem);

// Every settable name, model parameters first, then the observer's: "a, b, c".
std::string known_parameter_names();

// Applies "NAME=VALUE" to the model's or the observer's parameters; an empty string on success,
// else the problem.
std::string apply_parameter_setting(DiscParameters& params, ObservationParameters& observation,
                                    const std::string& setting);

// The problem with observer values that would make the observation meaningless (a line profile
// of no width, weights that overflow single precision), or an empty string.
std::string observation_problem(const ObservationParameters& observation);

// The float as the shortest decimal that reads back to it ("0.01", not "0.00999999978").
std::string shortest_text(float value);

// One parameter's value as text that reads back to the same value, and whether it is the
// shipped value.
struct ParameterText {
    std::string name;
    std::string value;
    bool shipped = true;
};

// Every model parameter, then every observer parameter when observation is given, in
// declaration order.
std::vector<ParameterText> parameter_texts(const DiscParameters& params,
                                           const ObservationParameters* observation);

}  // namespace discsim
