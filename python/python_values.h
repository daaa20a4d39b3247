// Python values read as the module's functions and classes take them: whole numbers, floats and
// the type names their errors give.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace discsim {

// The name of the value's type, for TypeError messages ("str", "float").
std::string type_name(pybind11::handle value);

// True for a whole number (anything with __index__) other than a bool: True for a tilt, a seed
// or a count is a slip, not a value.
bool is_whole_number(pybind11::handle value);

// True for a number that converts to float, other than a bool; not a string (unlike
// PyNumber_Float, which would read strings too).
bool converts_to_float(pybind11::handle value);

// The decimal text of a whole number, however large.
std::string whole_number_text(pybind11::handle value);

}  // namespace discsim
