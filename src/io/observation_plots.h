// The pictures of discsim-headless --observe, drawn by gnuplot from the CSV files.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "io/observation_exports.h"
#include "io/plot_ranges.h"
#include "model/echo_products.h"
#include "model/observation.h"

namespace discsim {

// The pictures, in the order the script draws them.
inline constexpr const char* plot_names[] = {"line_profile.png", "delay_hist.png",
                                             "delay_response.png", "velocity_delay.png"};

// The script that draws the pictures from velocity_response.csv, delay_hist.csv,
// delay_response.csv and velocity_delay.csv in the current folder, over the ranges given, or
// else over the central 99.9 % of the weight. Output names get the value of the gnuplot variable
// `suffix` appended, empty unless set (so `gnuplot plots.gp` in the folder draws them again).
std::string gnuplot_script(const RunRecord& run, const Observation& observation,
                           const EchoProducts& echo, const PlotRanges& ranges);

// The gnuplot executable found on PATH, as an absolute path, or nothing.
std::optional<std::string> find_gnuplot();

// Runs the script file `script_name` in `folder` with gnuplot, which draws every one of
// `pictures` there under its own name, and decodes each picture whole; `output_folder` names the
// folder in messages. gnuplot is killed once it has made no progress for quiet_limit. An empty
// string when gnuplot succeeded and every picture is whole, else one line naming the problem
// (gnuplot may exit 0 having written a picture cut short, on a full disk say).
std::string draw_plots(const std::string& gnuplot, const std::string& folder,
                       const std::string& script_name, const std::string& output_folder,
                       std::chrono::milliseconds quiet_limit,
                       std::span<const char* const> pictures = plot_names);

}  // namespace discsim
