// Python values read for the campaign functions: arrays of times and fluxes, numbers, seeds and
// counts, each refused with the argument's name: TypeError for the wrong kind, ValueError for a
// value the campaign cannot take.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "campaign/light_curve.h"

namespace discsim {

// A one-dimensional sequence of numbers as doubles (any array-like numpy reads as float64).
// TypeError for a string or what is not numbers, ValueError for another shape.
std::vector<double> doubles_from(pybind11::handle value, const std::string& name);

// A real number; TypeError for a bool, a string or what is not a number.
double number_from(pybind11::handle value, const std::string& name);

// A whole number from 0 to 2^64 - 1.
std::uint64_t seed64_from(pybind11::handle value, const std::string& name);

// A whole number from 0 to `largest`.
std::size_t count_from(pybind11::handle value, const std::string& name, std::size_t largest);

// The curve of times, fluxes and (unless errors is None) errors; the library checks it.
LightCurve light_curve_from(pybind11::handle times, pybind11::handle fluxes,
                            pybind11::handle errors, const std::string& name);

// A new numpy array holding the values.
pybind11::array_t<double> to_numpy(const std::vector<double>& values);

}  // namespace discsim
