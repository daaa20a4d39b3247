/*
 * Builds the text of gnuplot scripts: numbers formatted for them and reusable blocks of commands,
 * each returned as newline-ended lines to be joined into a script.
 */
#include "io/gnuplot_text.h"

#include <cstdio>

namespace discsim {

std::string plot_number(double value) {
    char text[40];
    // %.9g keeps 9 significant digits where plot_short_number keeps 4: 0.123456789 prints as
    // 0.123456789 here and 0.1235 there.
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string plot_short_number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

std::string script_preamble(const std::string& comment) {
    std::string s = comment;
    s += "# To draw them again, or after editing this script: gnuplot plots.gp, in this folder.\n";
    // suffix keeps any value set before the script runs, for example with gnuplot -e, and is empty
    // otherwise.
    s += "if (!exists(\"suffix\")) suffix = \"\"\n";
    s += "set encoding utf8\n";
    // strstrt returns 0 when pngcairo is absent from GPVAL_TERMINALS, so cairo is 1 only where
    // that terminal is built in.
    s += "cairo = strstrt(GPVAL_TERMINALS, \"pngcairo\") > 0\n";
    s += "term = cairo ? \"pngcairo enhanced font 'DejaVu Sans,11'\" : \"png enhanced\"\n";
    s += "eval \"set terminal \".term.\" size 960,640\"\n";
    s += "set datafile separator \",\"\n";
    s += "set grid lc rgb \"#d8d8d8\"\nset tics out nomirror\nset border 3 lw 1.2\nset key off\n";
    return s;
}

std::string vertical_line(int tag, double x, const char* colour, const char* dash) {
    return "set arrow " + std::to_string(tag) + " from " + plot_number(x) + ", graph 0 to " +
           plot_number(x) + ", graph 1 nohead front " + dash + " lw 2 lc rgb \"" + colour + "\"\n";
}

std::string log_map_colours(double floor, double largest) {
    std::string s =
        "set logscale cb\nset cbrange [" + plot_number(floor) + ":" + plot_number(largest) + "]\n";
    s += "set format cb \"10^{%L}\"\nset colorbox\n";
    s += "set palette defined (0 \"#000004\", 1 \"#3b0f70\", 2 \"#8c2981\", 3 \"#de4968\", "
         "4 \"#fe9f6d\", 5 \"#fcfdbf\")\n";
    // Drawn behind the map, this grey rectangle shows through the cells that hold NaN and so get
    // no colour.
    s += "set object 1 rectangle from graph 0, graph 0 to graph 1, graph 1 behind "
         "fillcolor rgb \"#b8b8b8\" fillstyle solid 1.0 noborder\n";
    return s;
}

}  // namespace discsim
