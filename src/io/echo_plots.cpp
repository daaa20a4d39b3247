/*
 * Builds, as text, a gnuplot script for an echo run's three pictures, in the order of
 * echo_plot_names. A common preamble is followed, for each picture, by a title carrying the run's
 * caption and then a part that sets the output name, labels and ranges and plots a CSV file. Each
 * part unsets the arrows and labels it set, so the next picture starts without them. The map is
 * drawn after the terminal is resized.
 */
#include "io/echo_plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "io/gnuplot_text.h"

namespace discsim {

namespace {

// What the disc was, for every title.
std::string caption(const RunRecord& run, const EchoModel& m) {
    const EchoSetup& s = m.setup;
    // The "\\n" becomes a backslash-n inside gnuplot's double-quoted title, where gnuplot reads it
    // as a line break, so each title has two lines.
    return plot_short_number(s.mass) + " M_⊙, " + plot_short_number(s.inner_radius) + "–" +
           plot_short_number(s.outer_radius) + " light-days, inclination " +
           plot_short_number(s.inclination) + "°, opening angle " +
           plot_short_number(s.opening_angle) + "°, lamp height " +
           plot_short_number(s.lamp_height) + " light-days, α " +
           plot_short_number(s.illumination_index) + "\\n" +
           plot_number(static_cast<double>(run.steps)) + " steps of " +
           plot_short_number(m.step_days) + " d, seed " + std::to_string(run.seed);
}

std::string transfer_part(const EchoModel& m, const PhysicalEcho& e) {
    // .suffix is gnuplot's string concatenation, appending the variable to the file name.
    std::string s = "set output \"transfer_function.png\".suffix\n";
    s += "set xlabel \"lag τ from the continuum (days; bins of " +
         plot_short_number(m.setup.delay_step) +
         ")\"\nset ylabel \"Ψ(τ) (per day, unit integral)\"\n";
    s += "set xrange [0:" + plot_number(m.setup.delay_max) + "]\nset yrange [0:*]\n";
    // The markers are drawn only when the centroid is finite.
    if (std::isfinite(e.delay.centroid_lag)) {
        // Arrows 1 and 2 and label 1 are unset after the plot, so they do not carry over to the
        // line profile.
        s += vertical_line(1, e.delay.centroid_lag, "#b03030", "dt 1");
        s += vertical_line(2, e.delay.median_lag, "#2a7a3a", "dt 2");
        s += "set label 1 \"centroid " + plot_short_number(e.delay.centroid_lag) + " d\\nmedian " +
             plot_short_number(e.delay.median_lag) + " d\" at graph 0.97, graph 0.92 right front\n";
    }
    // skip 1 passes the CSV's header row; histeps draws each bin as a flat step.
    s += "plot \"transfer_function.csv\" skip 1 using 1:2 with histeps lw 2 lc rgb \"#1f4e9c\"\n";
    s += "unset arrow 1\nunset arrow 2\nunset label 1\n";
    return s;
}

std::string line_part(const EchoModel& m, const PhysicalEcho& e) {
    std::string s = "set output \"line_profile.png\".suffix\n";
    s += "set xlabel \"line-of-sight velocity (km/s, receding positive; bins of " +
         plot_short_number(e.velocity_axis.width) +
         ")\"\nset ylabel \"Ψ(v) (per km/s, unit integral)\"\n";
    s += "set xrange [" + plot_number(-m.setup.velocity_max) + ":" +
         plot_number(m.setup.velocity_max) + "]\nset yrange [0:*]\n";
    if (std::isfinite(e.line.fwhm)) {
        s += "set label 1 \"FWHM " + plot_short_number(e.line.fwhm) + " km/s\\nσ_{line} " +
             plot_short_number(e.line.sigma_line) +
             " km/s\" at graph 0.97, graph 0.92 right front\n";
    }
    s += "plot \"line_profile.csv\" skip 1 using 1:2 with histeps lw 2 lc rgb \"#1f4e9c\"\n";
    s += "unset label 1\n";
    return s;
}

std::string map_part(const EchoModel& m, const PhysicalEcho& e) {
    std::string s = "set output \"velocity_delay.png\".suffix\n";
    s += "set xlabel \"line-of-sight velocity (km/s, receding positive)\"\n";
    s += "set ylabel \"lag τ (days)\"\nset cblabel \"Ψ(v, τ) (per day per km/s)\"\n";
    s += "set xrange [" + plot_number(-m.setup.velocity_max) + ":" +
         plot_number(m.setup.velocity_max) + "]\n";
    s += "set yrange [0:" + plot_number(m.setup.delay_max) + "]\n";
    const double largest =
        *std::max_element(e.velocity_delay_map.begin(), e.velocity_delay_map.end());
    // With no positive cell an empty frame is still plotted, so the PNG is produced anyway.
    if (!(largest > 0.0)) return s + "plot NaN notitle\n";
    // Four decades below the brightest cell, the floor black, empty cells grey.
    const double floor = largest * 1e-4;
    s += log_map_colours(floor, largest);
    // Velocity (column 2) goes on x and lag (column 1) on y. Cells at or below zero become NaN,
    // values between zero and the floor are raised to the floor, and the rest plot as they are.
    s += "plot \"velocity_delay.csv\" skip 1 using 2:1:($3 > 0 ? ($3 > " + plot_number(floor) +
         " ? $3 : " + plot_number(floor) + ") : NaN) with image notitle\n";
    return s;
}

}  // namespace

std::string echo_gnuplot_script(const RunRecord& run, const EchoModel& m, const PhysicalEcho& e) {
    std::string s;
    s += script_preamble(
        "# The pictures of one echo run of discsim (lags in days, velocities in km/s).\n");
    s += "\n# The transfer function Ψ(τ).\n";
    s += "set title \"Transfer function Ψ(τ): " + caption(run, m) + "\"\n";
    s += transfer_part(m, e);
    s += "\n# The line profile Ψ(v).\n";
    s += "set title \"Line profile Ψ(v): " + caption(run, m) + "\"\n";
    s += line_part(m, e);
    s += "\n# The velocity-delay map Ψ(v, τ).\n";
    // eval builds the terminal command from the gnuplot variable term, enlarging only the map
    // picture.
    s += "eval \"set terminal \".term.\" size 960,760\"\n";
    s += "set title \"Velocity–delay map Ψ(v, τ): " + caption(run, m) + "\"\n";
    s += "set border 15\nset xtics out mirror\nset ytics out mirror\n";
    s += map_part(m, e);
    // Unsetting the output closes the last PNG.
    s += "unset output\n";
    return s;
}

}  // namespace discsim
