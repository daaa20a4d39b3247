// The pictures of an echo run, drawn by gnuplot from its CSV files, in days and km/s.
#pragma once

#include <string>

#include "io/run_provenance.h"
#include "model/echo_setup.h"
#include "model/physical_echo.h"

namespace discsim {

// The pictures, in the order the script draws them.
inline constexpr const char* echo_plot_names[] = {"transfer_function.png", "line_profile.png",
                                                  "velocity_delay.png"};

// The script that draws the pictures from transfer_function.csv, line_profile.csv and
// velocity_delay.csv in the current folder: Ψ(τ) with its centroid and median lag, Ψ(v) with
// its FWHM and σ_line, and Ψ(v, τ). Output names get the gnuplot variable `suffix` appended,
// empty unless set (so `gnuplot plots.gp` in the folder draws them again).
std::string echo_gnuplot_script(const RunRecord& run, const EchoModel& model,
                                const PhysicalEcho& echo);

}  // namespace discsim
