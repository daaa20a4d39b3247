// What an echo run (a disc set up in solar masses, light-days and degrees) writes as data: Ψ(τ),
// Ψ(v) and Ψ(v, τ) as CSV with their units in the column names, every coordinate a bin centre,
// and a JSON summary of the setup, the model run it chose, the moments and the warnings.
#pragma once

#include <cstdio>
#include <string>

#include "io/run_provenance.h"
#include "model/echo_setup.h"
#include "model/physical_echo.h"

namespace discsim {

// Every number is written so that it reads back to the very double it came from (%.17g).

// "lag_d,psi_per_d,weight" per delay bin: the bin's centre in days from the continuum, Ψ(τ)
// with unit integral, and the summed weight it was made from.
bool write_transfer_function_csv(std::FILE* out, const PhysicalEcho& echo);

// "velocity_km_s,psi_per_km_s,weight" per velocity bin, receding positive.
bool write_physical_line_profile_csv(std::FILE* out, const PhysicalEcho& echo);

// "lag_d,velocity_km_s,psi_per_d_per_km_s,weight" for every cell of the grid, delay rows in
// order, velocities ascending within each.
bool write_physical_map_csv(std::FILE* out, const PhysicalEcho& echo);

// The run (program, command line, seed, steps), the setup with its units, the grids, the model
// run it chose, the moments, the light beyond the grids and the warnings.
bool write_echo_summary_json(std::FILE* out, const RunRecord& run, const EchoModel& model,
                             const PhysicalEcho& echo);

// echo.fits of an echo run: Ψ(v, τ) as the primary image with world coordinates VELO (km/s)
// and LAG (d), Ψ(τ) and Ψ(v) as binary tables, the setup and the moments as keywords. An empty
// string on success, else one line naming the problem.
std::string write_physical_echo_fits(std::FILE* out, const RunRecord& run, const EchoModel& model,
                                     const PhysicalEcho& echo);

}  // namespace discsim
