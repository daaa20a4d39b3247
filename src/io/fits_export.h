// echo.fits: the velocity-delay map as a FITS image with linear world coordinates, Ψ(τ) and the
// line profile as binary tables, and the run's provenance in the headers. Written with cfitsio.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "io/observation_exports.h"
#include "io/run_provenance.h"
#include "model/echo_products.h"
#include "model/observation.h"

namespace discsim {

// Where echo.fits keeps the map's cells, for a reader of its raw bytes (the plot script): from
// data_start, big-endian doubles, a row across the extent's profile bins for each delay bin.
struct FitsMapPlace {
    long long data_start = 0;         // the primary header's whole blocks
    std::optional<MapExtent> extent;  // the cells held; nothing when the map is empty
};

// Writes the whole FITS file to `out`; an empty string on success, else one line naming the
// problem. The primary image holds every map cell of the smallest rectangle of non-empty ones
// (no image, NAXIS = 0, when the map is empty); the extensions DELAY_RESPONSE and LINE_PROFILE
// hold every bin. `place`, when given, is told where the map's cells are.
std::string write_echo_fits(std::FILE* out, const RunRecord& run, const Observation& observation,
                            const EchoProducts& echo, FitsMapPlace* place = nullptr);

}  // namespace discsim
