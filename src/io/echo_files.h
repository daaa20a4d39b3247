// The files of an echo run in their folder, planned before the run and written after it, for
// the command line and Python alike.
#pragma once

#include <array>
#include <iterator>
#include <string>

#include "io/echo_plots.h"
#include "io/output_file.h"
#include "io/plot_drawing.h"
#include "io/run_provenance.h"
#include "model/echo_setup.h"
#include "model/physical_echo.h"

namespace discsim {

struct EchoFiles {
    OutputFile *transfer_function, *line_profile, *velocity_delay, *summary, *fits, *script;
    std::array<OutputFile*, std::size(echo_plot_names)> plots;
};

// Plans the folder (owner names it in messages: "--observe") and every file of an echo run in
// it; false with the set's error.
bool plan_echo_files(OutputSet& outputs, const std::string& folder, const std::string& owner,
                     EchoFiles& files);

// Writes every data file of an echo run and the plot script; an empty string or the problem.
std::string write_echo_files(EchoFiles& files, const RunRecord& run, const EchoModel& model,
                             const PhysicalEcho& echo);

// The script that draws an echo run's pictures, files.plots in order.
PlotScript echo_plot_script();

// Plans, writes and puts in place every file of an echo run in folder, all or nothing, the
// pictures when gnuplot is there; an empty string or the problem.
std::string write_echo_folder(const std::string& folder, const RunRecord& run,
                              const EchoModel& model, const PhysicalEcho& echo);

}  // namespace discsim
