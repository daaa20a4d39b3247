// The pictures of discsim-headless --observe, drawn by gnuplot from the CSV files.
#pragma once

#include <array>
#include <string>

#include "io/fits_export.h"
#include "io/observation_exports.h"
#include "io/plot_drawing.h"
#include "io/plot_ranges.h"
#include "model/echo_products.h"
#include "model/observation.h"

namespace discsim {

// The pictures, in the order the script draws them.
inline constexpr const char* plot_names[] = {"line_profile.png", "delay_hist.png",
                                             "delay_response.png", "velocity_delay.png"};

// plots.gp in its two parts, each for a gnuplot of its own, so that two draw side by side: the
// line profile and the delay pictures, then the map, which takes about as long as the three.
std::array<PlotScript, 2> observation_plot_scripts();

// The script that draws the pictures from velocity_response.csv, delay_hist.csv,
// delay_response.csv and the map's cells in echo.fits (at `map`) in the current folder, over the
// ranges given, or else over the central 99.9 % of the weight. Output names get the value of the
// gnuplot variable `suffix` appended, empty unless set (so `gnuplot plots.gp` in the folder draws
// them again); the gnuplot variable `part` (1 or 2) draws only that part's pictures.
std::string gnuplot_script(const RunRecord& run, const Observation& observation,
                           const EchoProducts& echo, const PlotRanges& ranges,
                           const FitsMapPlace& map);

}  // namespace discsim
