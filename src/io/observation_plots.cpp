/*
 * Builds one gnuplot script that draws an observed run's pictures by reading the CSV files and
 * echo.fits by name: the line profile, the delay histogram, the delay response beside the
 * histogram, and the velocity–delay map. choose_axes picks the velocity and delay ranges once, and
 * each part function appends the commands for one picture. Each part sets its labels, marks and
 * ranges and unsets them after its plot, so nothing carries into the next picture. The script
 * splits into two blocks on a gnuplot variable part, so two gnuplot processes can each draw their
 * share, as observation_plot_scripts lists them, while with no part set one process draws all.
 */
#include "io/observation_plots.h"

#include <algorithm>
#include <cmath>

#include "io/gnuplot_text.h"
#include "io/number_text.h"

namespace discsim {

namespace {

// The text with each underscore escaped, so that gnuplot's enhanced text mode prints it rather
// than taking it for a subscript.
std::string literal_underscores(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        // Two backslashes go into the script, and a double-quoted gnuplot string reads them as
        // one, so view_tilt arrives in enhanced text as view\_tilt and prints with its underscore.
        if (c == '_') escaped += "\\\\";
        escaped += c;
    }
    return escaped;
}

// The run for the pictures' titles: what it was, then every parameter that differs from its
// shipped value, so that no two differently set runs look alike.
std::string run_caption(const RunRecord& run) {
    std::string s = plot_number(static_cast<double>(run.steps)) +
                    (run.steps == 1 ? " step, " : " steps, ") + std::to_string(run.particles) +
                    " particles, view tilt " + plot_number(run.params.view_tilt_deg) + "°, seed " +
                    std::to_string(run.seed);
    const std::string changed = changed_parameters(run);
    // The written \n becomes a line break in gnuplot's double-quoted title, putting the changed
    // parameters on a second line.
    s += changed.empty() ? "\\nshipped parameters" : "\\nset: " + literal_underscores(changed);
    return s;
}

std::string weight_label(const Observation& o) {
    const double a = o.params.illum_exponent;
    // An exponent of exactly 1 is left unwritten; any other goes in as an enhanced-text
    // superscript holding plot_number's text.
    const std::string power = a == 1.0 ? "" : "^{" + plot_number(a) + "}";
    return "Σ (1/d)" + power;
}

// The ranges the pictures are drawn over, each with the words that say where it came from.
struct Axes {
    double v_low = 0.0, v_high = 0.0;
    double d_low = 0.0, d_high = 0.0;
    std::string v_note, d_note;
    bool has_weight = false, has_delays = false;
};

Axes choose_axes(const Observation& o, const EchoProducts& e, const PlotRanges& fixed) {
    Axes a;
    const double width = e.velocity_axis.width;
    a.has_weight = e.total_weight > 0.0;
    if (fixed.velocity) {
        a.v_low = fixed.velocity->low;
        a.v_high = fixed.velocity->high;
        a.v_note = "velocity axis fixed by --plot-velocity-range";
    } else if (a.has_weight) {
        const double lo = e.velocity_range.low, hi = e.velocity_range.high;
        // The margin is the larger of three bin widths and 8 % of the range: a range of -100 to
        // 100 with bins of 0.5 gives max(1.5, 16) = 16 and an axis of -116 to 116.
        const double margin = std::max(3.0 * width, 0.08 * (hi - lo));
        a.v_low = lo - margin;
        a.v_high = hi + margin;
        a.v_note = "velocity axis: the central 99.9 % of the weight (0.05 % cut off each side)";
    } else {
        a.v_low = -0.5 * std::abs(o.params.velocity_span);
        a.v_high = 0.5 * std::abs(o.params.velocity_span);
        a.v_note = "velocity axis: every bin";
    }

    // The delay panels share one range: the central 99.9 % of the weight and of the
    // particle-steps, from 0 (no delay is negative).
    const CoordinateRange steps =
        central_range(o.delay_hist, e.delay_axis, plotted_weight_fraction);
    // A NaN low end from central_range is taken to mean the histogram holds nothing to range over.
    a.has_delays = !std::isnan(steps.low);
    if (fixed.delay) {
        a.d_low = fixed.delay->low;
        a.d_high = fixed.delay->high;
        a.d_note = "delay axis fixed by --plot-delay-range";
    } else if (a.has_delays) {
        double hi = steps.high;
        if (a.has_weight) hi = std::max(hi, e.delay_range.high);
        // The lower end is never above 0, and the upper is the larger of the two ranges' ends plus
        // 4 % headroom: steps 2 to 40 and weight 3 to 50 give 0 to 50 + 2 = 52.
        const double lo =
            std::min(0.0, std::min(steps.low, a.has_weight ? e.delay_range.low : 0.0));
        a.d_low = lo;
        a.d_high = hi + 0.04 * (hi - lo);
        a.d_note = "delay axis: from 0 to the central 99.9 % of the weight and the particle-steps";
    } else {
        a.d_low = 0.0;
        a.d_high = 1000.0;
        a.d_note = "delay axis: every bin";
    }
    return a;
}

// The words that say where an axis came from, small, at the foot of the picture.
std::string axis_note(const std::string& text, double y) {
    // Every note uses label tag 9, so each picture unsets label 9 once drawn, or the note would
    // stay on the next picture.
    return "set label 9 \"" + text + "\" at screen 0.01, screen " + plot_number(y) +
           " left font \",9\" tc rgb \"#606060\"\n";
}

std::string line_profile_part(const Observation& o, const EchoProducts& e, const Axes& a) {
    const double width = static_cast<double>(o.params.velocity_span) / bin_count;
    std::string s;
    // The name is joined to the gnuplot variable suffix with gnuplot's dot operator.
    s += "set output \"line_profile.png\".suffix\n";
    s += "set xlabel \"line-of-sight velocity v (model velocity units; bins of " +
         plot_number(width) + ")\"\n";
    s += "set ylabel \"Ψ(v): summed weight " + weight_label(o) +
         " per bin   (d: distance from the source point)\"\n";
    s += "set xrange [" + plot_number(a.v_low) + ":" + plot_number(a.v_high) + "]\n";
    s += axis_note(a.v_note, 0.02);
    // With no weight, plot NaN draws an empty frame over a fixed 0..1 range to carry the message,
    // and the labels are unset before returning, as on the normal path.
    if (!a.has_weight) {
        s += "set yrange [0:1]\n";
        s += "set label 1 \"no particle-step reached the map (the first step is never "
             "profiled)\" at graph 0.5,0.5 center\n";
        s += "plot NaN notitle\nunset label 1\nunset label 9\n";
        return s;
    }
    s += "set yrange [0:*]\n";
    s += vertical_line(1, e.line.velocity_centroid, "#b03030", "dt 1");
    s += "set label 1 \"velocity centroid " + plot_short_number(e.line.velocity_centroid) +
         "\\nFWHM " + plot_short_number(e.line.fwhm) + "\\nσ_{line} " +
         plot_short_number(e.line.sigma_line) +
         "\" at graph 0.98, graph 0.93 right front tc rgb \"#b03030\"\n";
    // Columns 2 and 3 of velocity_response.csv after its header row: each bin's centre velocity
    // and weight, drawn as steps centred on the bins.
    s += "plot \"velocity_response.csv\" skip 1 using 2:3 with histeps lw 2 lc rgb \"#1f4e9c\" "
         "notitle\n";
    s += "unset arrow 1\nunset label 1\nunset label 9\n";
    return s;
}

// The unweighted histogram: particle-steps per delay bin, with the mean of all delays.
std::string histogram_panel(const Observation& o, const Axes& a, bool beside) {
    std::string s;
    s += "set xlabel \"delay τ = depth + distance from the source point (length units; bins of "
         "1)\"\n";
    s += "set ylabel \"particle-steps per delay bin (unweighted)\"\n";
    s += "set xrange [" + plot_number(a.d_low) + ":" + plot_number(a.d_high) + "]\n";
    if (!a.has_delays) {
        s += "set yrange [0:1]\n";
        s += "set label 1 \"no particle-step reached a delay bin\" at graph 0.5,0.5 center\n";
        s += "plot NaN notitle\nunset label 1\n";
        return s;
    }
    s += "set yrange [0:*]\n";
    // The mean is marked only when some delay was counted and the mean is finite, so no mark is
    // placed at NaN.
    if (o.delay_count > 0 && std::isfinite(o.mean_delay)) {
        s += vertical_line(1, o.mean_delay, "#b03030", "dt 2");
        s += "set label 1 \" mean of all delays " + plot_short_number(o.mean_delay) +
             "\\n (unweighted)\" at " + plot_number(o.mean_delay) +
             ", graph 0.95 left front tc rgb \"#b03030\"\n";
    }
    if (beside) s += "set title \"unweighted: every particle-step counts once, lit or not\"\n";
    // Each row gives a bin's centre: boxes a little wider than a bin so that neighbours overlap
    // and leave no seams, under the outline as steps from each lower edge.
    s += "set format y \"%.0f\"\nset boxwidth 1.1 absolute\n";
    // The empty file name reuses delay_hist.csv for the outline, and ($2-0.5) moves each 1-wide
    // bin's centre to its lower edge.
    s += "plot \"delay_hist.csv\" skip 1 using 2:3 with boxes fillstyle solid 1.0 noborder "
         "lc rgb \"#5a9e66\" notitle, \\\n"
         "     \"\" skip 1 using ($2-0.5):3 with steps lw 1 lc rgb \"#1d5a2a\" notitle\n";
    // Returns the y format to % h after the whole-number count ticks, so later plots do not
    // inherit them.
    s += "set format y \"% h\"\n";
    s += "unset arrow 1\nunset label 1\n";
    return s;
}

std::string delay_hist_part(const Observation& o, const Axes& a) {
    std::string s;
    s += "set output \"delay_hist.png\".suffix\n";
    s += axis_note(a.d_note, 0.02);
    s += histogram_panel(o, a, false);
    // histogram_panel leaves label 9 alone, so the note drawn with this single panel is cleared
    // here.
    s += "unset label 9\n";
    return s;
}

// Ψ(τ) with its centroid, median and quartiles, beside the unweighted histogram.
std::string delay_response_part(const RunRecord& run, const Observation& o, const EchoProducts& e,
                                const Axes& a) {
    std::string s;
    s += "set output \"delay_response.png\".suffix\n";
    // A 1×2 multiplot under one title: Ψ(τ) on the left and the unweighted histogram on the right,
    // both over the shared delay range.
    s += "set multiplot layout 1,2 title \"Delay response Ψ(τ) and delay histogram: " +
         run_caption(run) + "\"\n";
    s += axis_note(a.d_note, 0.02);
    s += "set title \"light-weighted: the velocity–delay map summed over velocity\"\n";
    s += "set xlabel \"delay τ (length units; bins of 1)\"\n";
    s += "set ylabel \"Ψ(τ): summed weight " + weight_label(o) + " per delay bin\"\n";
    s += "set xrange [" + plot_number(a.d_low) + ":" + plot_number(a.d_high) + "]\n";
    if (!a.has_weight) {
        s += "set yrange [0:1]\n";
        s += "set label 1 \"no particle-step reached the map\" at graph 0.5,0.5 center\n";
        s += "plot NaN notitle\nunset label 1\n";
    } else {
        s += "set yrange [0:*]\n";
        s += "set object 2 rectangle from " + plot_number(e.delay.lower_quartile) +
             ", graph 0 to " + plot_number(e.delay.upper_quartile) +
             ", graph 1 behind fillcolor rgb \"#e8e0f0\" fillstyle solid 1.0 noborder\n";
        s += vertical_line(1, e.delay.centroid_lag, "#b03030", "dt 1");
        s += vertical_line(2, e.delay.median_lag, "#2060c0", "dt 2");
        s += "set label 1 \"centroid lag " + plot_short_number(e.delay.centroid_lag) +
             "\" at graph 0.97, graph 0.93 right front tc rgb \"#b03030\"\n";
        s += "set label 2 \"median lag " + plot_short_number(e.delay.median_lag) +
             "\" at graph 0.97, graph 0.86 right front tc rgb \"#2060c0\"\n";
        s += "set label 3 \"interquartile range " + plot_short_number(e.delay.lower_quartile) +
             " to " + plot_short_number(e.delay.upper_quartile) +
             " (shaded)\" at graph 0.97, graph 0.79 right front tc rgb \"#604080\"\n";
        s += "plot \"delay_response.csv\" skip 1 using 2:3 with histeps lw 2 lc rgb \"#1f4e9c\" "
             "notitle\n";
        s += "unset arrow 1\nunset arrow 2\nunset label 1\nunset label 2\nunset label 3\n"
             "unset object 2\n";
    }
    // Cleared before the right panel, so the axis note appears once in the picture, under the left
    // panel only.
    s += "unset label 9\n";
    s += histogram_panel(o, a, true);
    s += "unset multiplot\nunset title\n";
    return s;
}

// The map's cells as echo.fits holds them: binary, so that gnuplot reads them at once where the
// same cells as text rows of velocity_delay.csv take it most of the picture's time.
std::string map_cells(const Observation& o, const FitsMapPlace& map) {
    // Precondition: map.extent holds a value; velocity_delay_part calls this only after checking
    // it.
    const MapExtent& e = *map.extent;
    // Exact, as the CSV's coordinates are, so that the cells fall on the same pixels.
    std::string s = "\"echo.fits\" binary array=(";
    // array=(width,height) gives the cells per delay row and the number of rows: profile bins
    // 400..600 and delay bins 10..59 give (201,50). skip= passes over data_start bytes before the
    // first cell.
    append_integer(s, e.last_profile_bin - e.first_profile_bin + 1);
    s += ',';
    append_integer(s, e.last_delay_bin - e.first_delay_bin + 1);
    s += ") skip=";
    append_integer(s, map.data_start);
    s += " format=\"%float64\" endian=big dx=";
    append_g17(s, static_cast<double>(o.params.velocity_span) / bin_count);
    s += " dy=1 origin=(";
    append_g17(s, profile_bin_velocity(e.first_profile_bin, o.params.velocity_span));
    s += ',';
    append_g17(s, delay_bin_centre(e.first_delay_bin, o.source_depth));
    s += ')';
    return s;
}

std::string velocity_delay_part(const Observation& o, const Axes& a, const FitsMapPlace& map) {
    const double width = static_cast<double>(o.params.velocity_span) / bin_count;
    std::string s;
    s += "set output \"velocity_delay.png\".suffix\n";
    s += "set xlabel \"line-of-sight velocity (model velocity units; bins of " +
         plot_number(width) + ")\"\n";
    s += "set ylabel \"delay (length units; bins of 1)\"\n";
    s += "set cblabel \"summed weight per cell, " + weight_label(o) + "  (log scale)\"\n";
    s += "set xrange [" + plot_number(a.v_low) + ":" + plot_number(a.v_high) + "]\n";
    s += "set yrange [" + plot_number(a.d_low) + ":" + plot_number(a.d_high) + "]\n";
    s += axis_note(a.v_note + "; " + a.d_note, 0.02);
    // map_cells needs an extent, so a run with no weight or no non-zero cell gets the message
    // picture instead.
    if (!a.has_weight || !map.extent) {
        s += "set label 1 \"no particle-step reached the map (the first step is never mapped)\" at "
             "graph 0.5,0.5 center\n";
        s += "plot NaN notitle\nunset label 1\nunset label 9\n";
        return s;
    }
    double largest = 0.0;
    for (double v : o.velocity_delay)
        largest = std::max(largest, v);
    // Four decades below the brightest cell: the faint outer disc stays visible beside the cells
    // next to the source point, which are brighter by orders of magnitude. Fainter cells take
    // the floor colour, black; cells with no weight at all show the grey background.
    s += log_map_colours(largest * 1e-4, largest);
    s += "set label 1 \"grey: no weight;  black: 10^{-4} of the brightest cell or less\" at "
         "graph 0.01, graph 1.02 left font \",9\"\n";
    s += "set grid front lc rgb \"#606060\"\n";
    s += "# The cells as echo.fits holds them: its first image, big-endian doubles after the "
         "header,\n"
         "# a row of velocities for each delay (the same cells as velocity_delay.csv).\n";
    // Cells of 0 or less become NaN and show the background, while positive cells below the floor
    // are raised to it: with a brightest cell of 5 the floor is 0.0005, so 0.00001 is drawn at
    // 0.0005 and 0 is left out.
    s += "plot " + map_cells(o, map) + " using ($1 > 0 ? ($1 > " + plot_number(largest * 1e-4) +
         " ? $1 : " + plot_number(largest * 1e-4) + ") : NaN) with image notitle\n";
    s += "unset label 1\nunset label 9\n";
    return s;
}

}  // namespace

std::array<PlotScript, 2> observation_plot_scripts() {
    // Both entries run the same plots.gp, each with its own part setting: three pictures for part
    // 1 and one for part 2, matching the script's two blocks.
    return {PlotScript{"plots.gp", {plot_names[0], plot_names[1], plot_names[2]}, "part = 1", 0},
            PlotScript{"plots.gp", {plot_names[3]}, "part = 2", 1}};
}

std::string gnuplot_script(const RunRecord& run, const Observation& o, const EchoProducts& e,
                           const PlotRanges& ranges, const FitsMapPlace& map) {
    // Chosen once, so the line profile and the map share one velocity axis, and the delay pictures
    // and the map share one delay axis.
    const Axes a = choose_axes(o, e, ranges);
    std::string s;
    s += script_preamble("# The pictures of one observed run of discsim-headless (--observe).\n");
    s += "set bmargin 5\n";
    s += "\n# Two gnuplots may draw the pictures side by side, each told its part: 1, the line "
         "profile\n# and the delay pictures; 2, the map. Without a part, one draws them all.\n";
    // When no part was set beforehand, part is 0 and neither guard below skips its block.
    s += "if (!exists(\"part\")) part = 0\n";
    s += "if (part != 2) {\n";
    s += "\n# The line profile Ψ(v): the light received at each line-of-sight velocity.\n";
    s += "set title \"Line profile Ψ(v): " + run_caption(run) + "\"\n";
    s += line_profile_part(o, e, a);
    s += "\n# The delay histogram: particle-steps per delay bin, unweighted.\n";
    s += "set title \"Delay histogram (unweighted): " + run_caption(run) + "\"\n";
    s += delay_hist_part(o, a);
    s += "\n# The delay response Ψ(τ), light-weighted, beside the unweighted histogram.\n";
    // Each picture's size is set by reissuing the terminal through eval with the gnuplot variable
    // term; the wide size fits the two panels side by side.
    s += "eval \"set terminal \".term.\" size 1440,640\"\n";
    s += delay_response_part(run, o, e, a);
    s += "}\nif (part != 1) {\n";
    s += "\n# The velocity-delay map: the line profile spread out over delay.\n";
    s += "eval \"set terminal \".term.\" size 960,760\"\n";
    s += "set title \"Velocity–delay map: " + run_caption(run) + "\"\n";
    s += "set border 15\nset xtics out mirror\nset ytics out mirror\n";
    s += velocity_delay_part(o, a, map);
    s += "}\nunset output\n";
    return s;
}

}  // namespace discsim
