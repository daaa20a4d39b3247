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

// Sets one parameter, the model's or the observer's, from the decimal text of its value: a float
// rounded once to single precision, a whole number in 32 bits. observation is null when the run
// does not observe; an observer's parameter is then refused. An empty string on success, else the
// problem, and nothing is changed.
std::string set_parameter(DiscParameters& params, ObservationParameters* observation,
                          const std::string& name, const std::string& value_text);

// Applies one command-line setting "NAME=VALUE" with set_parameter: an empty string or the
// problem.
std::string apply_parameter_setting(DiscParameters& params, ObservationParameters* observation,
                                    const std::string& setting);

// The one check of a run's values, made by every front end before the run starts: the problem
// with the model's parameters (kepler_k not above 0, a negative radius, r_min above r_max, a view,
// source point, softening or innermost angular speed that is not finite) and, when the run
// observes (observation not null), the observer's (a line profile of no width, weights that
// overflow single precision); an empty string when there is none.
std::string run_parameters_problem(const DiscParameters& params,
                                   const ObservationParameters* observation);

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
