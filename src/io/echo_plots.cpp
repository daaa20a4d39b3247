#include "io/echo_plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace discsim {

namespace {

std::string num(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string short_num(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

// What the disc was, for every title.
std::string caption(const RunRecord& run, const EchoModel& m) {
    const EchoSetup& s = m.setup;
    return short_num(s.mass) + " M_⊙, " + short_num(s.inner_radius) + "–" +
           short_num(s.outer_radius) + " light-days, inclination " + short_num(s.inclination) +
           "°, opening angle " + short_num(s.opening_angle) + "°, lamp height " +
           short_num(s.lamp_height) + " light-days, α " + short_num(s.illumination_index) + "\\n" +
           num(static_cast<double>(run.steps)) + " steps of " + short_num(m.step_days) +
           " d, seed " + std::to_string(run.seed);
}

std::string vertical(int tag, double x, const char* colour, const char* dash) {
    return "set arrow " + std::to_string(tag) + " from " + num(x) + ", graph 0 to " + num(x) +
           ", graph 1 nohead front " + dash + " lw 2 lc rgb \"" + colour + "\"\n";
}

std::string transfer_part(const EchoModel& m, const PhysicalEcho& e) {
    std::string s = "set output \"transfer_function.png\".suffix\n";
    s += "set xlabel \"lag τ from the continuum (days; bins of " + short_num(m.setup.delay_step) +
         ")\"\nset ylabel \"Ψ(τ) (per day, unit integral)\"\n";
    s += "set xrange [0:" + num(m.setup.delay_max) + "]\nset yrange [0:*]\n";
    if (std::isfinite(e.delay.centroid_lag)) {
        s += vertical(1, e.delay.centroid_lag, "#b03030", "dt 1");
        s += vertical(2, e.delay.median_lag, "#2a7a3a", "dt 2");
        s += "set label 1 \"centroid " + short_num(e.delay.centroid_lag) + " d\\nmedian " +
             short_num(e.delay.median_lag) + " d\" at graph 0.97, graph 0.92 right front\n";
    }
    s += "plot \"transfer_function.csv\" skip 1 using 1:2 with histeps lw 2 lc rgb \"#1f4e9c\"\n";
    s += "unset arrow 1\nunset arrow 2\nunset label 1\n";
    return s;
}

std::string line_part(const EchoModel& m, const PhysicalEcho& e) {
    std::string s = "set output \"line_profile.png\".suffix\n";
    s += "set xlabel \"line-of-sight velocity (km/s, receding positive; bins of " +
         short_num(e.velocity_axis.width) + ")\"\nset ylabel \"Ψ(v) (per km/s, unit integral)\"\n";
    s += "set xrange [" + num(-m.setup.velocity_max) + ":" + num(m.setup.velocity_max) +
         "]\nset yrange [0:*]\n";
    if (std::isfinite(e.line.fwhm)) {
        s += "set label 1 \"FWHM " + short_num(e.line.fwhm) + " km/s\\nσ_{line} " +
             short_num(e.line.sigma_line) + " km/s\" at graph 0.97, graph 0.92 right front\n";
    }
    s += "plot \"line_profile.csv\" skip 1 using 1:2 with histeps lw 2 lc rgb \"#1f4e9c\"\n";
    s += "unset label 1\n";
    return s;
}

std::string map_part(const EchoModel& m, const PhysicalEcho& e) {
    std::string s = "set output \"velocity_delay.png\".suffix\n";
    s += "set xlabel \"line-of-sight velocity (km/s, receding positive)\"\n";
    s += "set ylabel \"lag τ (days)\"\nset cblabel \"Ψ(v, τ) (per day per km/s)\"\n";
    s += "set xrange [" + num(-m.setup.velocity_max) + ":" + num(m.setup.velocity_max) + "]\n";
    s += "set yrange [0:" + num(m.setup.delay_max) + "]\n";
    const double largest =
        *std::max_element(e.velocity_delay_map.begin(), e.velocity_delay_map.end());
    if (!(largest > 0.0)) return s + "plot NaN notitle\n";
    // Four decades below the brightest cell, the floor black, empty cells grey.
    const double floor = largest * 1e-4;
    s += "set logscale cb\nset cbrange [" + num(floor) + ":" + num(largest) + "]\n";
    s += "set format cb \"10^{%L}\"\nset colorbox\n";
    s += "set palette defined (0 \"#000004\", 1 \"#3b0f70\", 2 \"#8c2981\", 3 \"#de4968\", "
         "4 \"#fe9f6d\", 5 \"#fcfdbf\")\n";
    s += "set object 1 rectangle from graph 0, graph 0 to graph 1, graph 1 behind "
         "fillcolor rgb \"#b8b8b8\" fillstyle solid 1.0 noborder\n";
    s += "plot \"velocity_delay.csv\" skip 1 using 2:1:($3 > 0 ? ($3 > " + num(floor) +
         " ? $3 : " + num(floor) + ") : NaN) with image notitle\n";
    return s;
}

}  // namespace

std::string echo_gnuplot_script(const RunRecord& run, const EchoModel& m, const PhysicalEcho& e) {
    std::string s;
    s += "# The pictures of one echo run of discsim (lags in days, velocities in km/s).\n";
    s += "# To draw them again, or after editing this script: gnuplot plots.gp, in this folder.\n";
    s += "if (!exists(\"suffix\")) suffix = \"\"\n";
    s += "set encoding utf8\n";
    s += "cairo = strstrt(GPVAL_TERMINALS, \"pngcairo\") > 0\n";
    s += "term = cairo ? \"pngcairo enhanced font 'DejaVu Sans,11'\" : \"png enhanced\"\n";
    s += "eval \"set terminal \".term.\" size 960,640\"\n";
    s += "set datafile separator \",\"\n";
    s += "set grid lc rgb \"#d8d8d8\"\nset tics out nomirror\nset border 3 lw 1.2\nset key off\n";
    s += "\n# The transfer function Ψ(τ).\n";
    s += "set title \"Transfer function Ψ(τ): " + caption(run, m) + "\"\n";
    s += transfer_part(m, e);
    s += "\n# The line profile Ψ(v).\n";
    s += "set title \"Line profile Ψ(v): " + caption(run, m) + "\"\n";
    s += line_part(m, e);
    s += "\n# The velocity-delay map Ψ(v, τ).\n";
    s += "eval \"set terminal \".term.\" size 960,760\"\n";
    s += "set title \"Velocity–delay map Ψ(v, τ): " + caption(run, m) + "\"\n";
    s += "set border 15\nset xtics out mirror\nset ytics out mirror\n";
    s += map_part(m, e);
    s += "unset output\n";
    return s;
}

}  // namespace discsim
