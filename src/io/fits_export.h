// echo.fits: the velocity-delay map as a FITS image with linear world coordinates, Ψ(τ) and the
// line profile as binary tables, and the run's provenance in the headers. Written with cfitsio.
#pragma once

#include <cstdio>
#include <string>

#include "io/run_provenance.h"
#include "model/echo_products.h"
#include "model/observation.h"

namespace discsim {

// Writes the whole FITS file to `out`; an empty string on success, else one line naming the
// problem. The primary image holds every map cell of the smallest rectangle of non-empty ones
// (no image, NAXIS = 0, when the map is empty); the extensions DELAY_RESPONSE and LINE_PROFILE
// hold every bin.
std::string write_echo_fits(std::FILE* out, const RunRecord& run, const Observation& observation,
                            const EchoProducts& echo);

}  // namespace discsim
