/*
 * Turns Python arguments into the C++ values the campaign functions take, refusing each bad one
 * with a message that starts with the argument's name. Sequences are handed to numpy.asarray as
 * float64, checked to be one-dimensional and copied into a vector. Whole numbers are read through
 * their decimal text and parse_unsigned against an upper bound, so a Python int of any size is
 * judged without first narrowing it to a C++ integer. The wrong kind of value gives TypeError; the
 * right kind with a value out of range gives ValueError.
 */
#include "python/campaign_arguments.h"

#include <limits>
#include <string>

#include "model/parameter_settings.h"
#include "python/python_values.h"

namespace py = pybind11;

namespace discsim {

std::vector<double> doubles_from(py::handle value, const std::string& name) {
    // Strings, bytes and None are refused by kind before numpy sees them, so each gets the
    // TypeError that names its type rather than numpy's own error.
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || value.is_none())
        throw py::type_error(name + " must be a sequence of numbers, not " + type_name(value));
    const py::module_ numpy = py::module_::import("numpy");
    py::object converted;
    try {
        // Any failure inside numpy's conversion, such as ragged lists or items that are not
        // numbers, becomes the same TypeError, and numpy's message is dropped.
        converted = numpy.attr("asarray")(value, numpy.attr("float64"));
    } catch (const py::error_already_set&) {
        throw py::type_error(name + " must be a sequence of numbers");
    }
    // A plain scalar passes asarray as a 0-d array, so the dimension check catches it: 3.0 gives
    // "must be one-dimensional, got 0 dimensions".
    const auto array = py::cast<py::array_t<double, py::array::c_style>>(converted);
    if (array.ndim() != 1)
        throw py::value_error(name + " must be one-dimensional, got " +
                              std::to_string(array.ndim()) + " dimensions");
    return {array.data(), array.data() + array.size()};
}

double number_from(py::handle value, const std::string& name) {
    if (!converts_to_float(value))
        throw py::type_error(name + " must be a number, not " + type_name(value));
    return py::cast<double>(py::float_(py::reinterpret_borrow<py::object>(value)));
}

std::uint64_t seed64_from(py::handle value, const std::string& name) {
    const std::string wanted = name + " must be a whole number from 0 to 18446744073709551615";
    if (!is_whole_number(value)) throw py::type_error(wanted + ", not " + type_name(value));
    const std::string text = whole_number_text(value);
    // The bound is applied to the text, so 2**64 fails here as a ValueError instead of wrapping
    // round.
    const auto parsed = parse_unsigned(text, std::numeric_limits<std::uint64_t>::max());
    if (!parsed) throw py::value_error(wanted + ", got " + text);
    return *parsed;
}

std::size_t count_from(py::handle value, const std::string& name, std::size_t largest) {
    const std::string wanted =
        name + " must be a whole number from 0 to " + std::to_string(largest);
    if (!is_whole_number(value)) throw py::type_error(wanted + ", not " + type_name(value));
    const std::string text = whole_number_text(value);
    const auto parsed = parse_unsigned(text, largest);
    if (!parsed) throw py::value_error(wanted + ", got " + text);
    // The narrowing cannot lose value, since parse_unsigned has already held the number to
    // `largest`, which is itself a size_t.
    return static_cast<std::size_t>(*parsed);
}

LightCurve light_curve_from(py::handle times, py::handle fluxes, py::handle errors,
                            const std::string& name) {
    LightCurve curve;
    curve.times = doubles_from(times, name + " times");
    curve.fluxes = doubles_from(fluxes, name + " fluxes");
    // When errors is None, curve.errors is left empty.
    if (!errors.is_none()) curve.errors = doubles_from(errors, name + " errors");
    return curve;
}

py::array_t<double> to_numpy(const std::vector<double>& values) {
    return py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
}

}  // namespace discsim
