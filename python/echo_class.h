// The Python class discsim.Echo: the disc set up in solar masses, light-days and degrees, its
// echo in days and km/s.
#pragma once

#include <pybind11/pybind11.h>

namespace discsim {

// Adds the class Echo to the module.
void bind_echo(pybind11::module_& m);

}  // namespace discsim
