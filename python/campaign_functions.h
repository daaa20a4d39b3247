// The campaign library from Python: light curves drawn and echoed, lags measured with their
// errors, and a mock campaign of an Echo's disc.
#pragma once

#include <pybind11/pybind11.h>

namespace discsim {

// discsim.drw and discsim.reverberate.
void bind_light_curve_functions(pybind11::module_& m);

// discsim.iccf and discsim.iccf_errors.
void bind_lag_functions(pybind11::module_& m);

// Echo.campaign; the class Echo must be bound already.
void bind_echo_campaign(pybind11::module_& m);

}  // namespace discsim
