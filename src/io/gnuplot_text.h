// The pieces every gnuplot script of discsim is made of: numbers as text, the opening lines,
// a vertical marker line and the colours of a map.
#pragma once

#include <string>

namespace discsim {

// A number with 9 significant digits, for coordinates in a script.
std::string plot_number(double value);

// A number with 4 significant digits, for values printed on a picture.
std::string plot_short_number(double value);

// The opening lines of a script: its comment, the output suffix variable, UTF-8, pngcairo (plain
// png without it) at 960 x 640, comma-separated data, light grid, outward tics, no key. The
// variable `term` then names the terminal, so that a part can change the size.
std::string script_preamble(const std::string& comment);

// A vertical line across the plot at x, as gnuplot arrow `tag`.
std::string vertical_line(int tag, double x, const char* colour, const char* dash);

// A logarithmic colour scale from floor to largest with its colour box, and a grey background
// for the cells that hold nothing (plotted as NaN).
std::string log_map_colours(double floor, double largest);

}  // namespace discsim
