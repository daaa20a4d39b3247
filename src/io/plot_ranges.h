// The axis ranges the --observe plots are drawn over: fixed on the command line, so that the
// plots of a series of runs can be laid side by side, or else chosen from each run's weights.
#pragma once

#include <optional>
#include <string>

#include "model/echo_products.h"

namespace discsim {

struct PlotRanges {
    std::optional<CoordinateRange> velocity;  // --plot-velocity-range LO,HI
    std::optional<CoordinateRange> delay;     // --plot-delay-range LO,HI
};

// "LO,HI": two finite numbers with LO < HI; nothing on any other text.
std::optional<CoordinateRange> parse_plot_range(const std::string& text);

}  // namespace discsim
