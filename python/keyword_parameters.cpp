#include "python/keyword_parameters.h"

#include <limits>
#include <string>

#include "model/parameter_settings.h"
#include "python/python_values.h"

namespace py = pybind11;

namespace discsim {

namespace {

// The decimal text of a value for the named field, as --set would be given it.
std::string value_text(const std::string& name, py::handle value, bool integer_field) {
    if (is_whole_number(value)) return whole_number_text(value);
    if (integer_field) {
        throw py::type_error("value of " + name + " must be a whole number, not " +
                             type_name(value));
    }
    if (!converts_to_float(value)) {
        throw py::type_error("value of " + name + " must be a number, not " + type_name(value));
    }
    // repr of a float is the shortest decimal that reads back to it ("0.1", "inf", "nan"); a
    // cast of the double to float would round twice.
    return py::repr(py::float_(py::reinterpret_borrow<py::object>(value)));
}

}  // namespace

void apply_keywords(const py::kwargs& keywords, DiscParameters& params,
                    ObservationParameters* observation) {
    for (const auto& [key, value] : keywords) {
        const std::string name = py::str(key);
        const auto model_field = find_parameter(name);
        // An unknown name is refused by set_parameter for its name alone, whatever its value.
        std::string text;
        if (model_field || find_observation_field(name)) {
            text = value_text(name, value, model_field && model_field->integer != nullptr);
        }
        const std::string problem = set_parameter(params, observation, name, text);
        if (!problem.empty()) throw py::value_error(problem);
    }
    const std::string problem = run_parameters_problem(params, observation);
    if (!problem.empty()) throw py::value_error(problem);
}

std::optional<std::uint32_t> seed_from(py::handle seed) {
    if (seed.is_none()) return std::nullopt;
    const std::string wanted = "seed must be a whole number from 0 to 4294967295";
    if (!is_whole_number(seed)) throw py::type_error(wanted + ", not " + type_name(seed));
    const std::string text = whole_number_text(seed);
    const auto value = parse_unsigned(text, std::numeric_limits<std::uint32_t>::max());
    if (!value) throw py::value_error(wanted + ", got " + text);
    return static_cast<std::uint32_t>(*value);
}

py::object parameter_value(float value) {
    return py::float_(py::str(shortest_text(value)));
}

}  // namespace discsim
