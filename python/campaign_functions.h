// The campaign library from Python: light curves drawn and echoed, lags measured with their
// errors.
#pragma once

#include <pybind11/pybind11.h>

namespace discsim {

// discsim.drw and discsim.reverberate.
void bind_light_curve_functions(pybind11::module_& m);

// discsim.iccf and discsim.iccf_errors.
void bind_lag_functions(pybind11::module_& m);

}  // namespace discsim
