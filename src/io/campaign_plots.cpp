/*
 * Builds the gnuplot script that draws a campaign's pictures from the CSV files written beside it.
 * campaign_gnuplot_script joins a preamble, the light-curve page, an ICCF page when a lag was
 * measured (with a second panel for the FR/RSS centroids when they exist) and a lag spectrum page
 * when there are velocity slices. Each part sets its own output, terminal size, ranges, objects
 * and labels, and unsets those the next part must not inherit. Output names append the script
 * variable suffix, and the terminal comes from the variable term, both set by the preamble's
 * caller.
 */
#include "io/campaign_plots.h"

#include <algorithm>
#include <cmath>

#include "io/gnuplot_text.h"

namespace discsim {

namespace {

// The disc and the campaign in one line each, for the pictures' titles.
std::string caption(const RunRecord& run, const EchoModel& m, const CampaignSettings& s) {
    // The first caption line describes the disc and the run; the second describes the epochs, the
    // S/N and the continuum's source.
    const EchoSetup& d = m.setup;
    std::string disc = "M = " + plot_short_number(d.mass) +
                       " M_⊙, R = " + plot_short_number(d.inner_radius) + "–" +
                       plot_short_number(d.outer_radius) +
                       " light-days, i = " + plot_short_number(d.inclination) + "°; " +
                       std::to_string(run.steps) + " steps, seed " + std::to_string(run.seed);
    std::string campaign;
    // When either epoch list was given, the cadence and seasons do not describe the campaign, so
    // only "epochs listed" is written.
    if (s.epochs.continuum_epochs || s.epochs.line_epochs) {
        campaign = "epochs listed";
    } else {
        campaign = "every " + plot_short_number(s.epochs.cadence) + " d";
        // A NaN season length means one unbroken season, so no season phrase is added.
        if (!std::isnan(s.epochs.season_length))
            campaign += " in seasons of " + plot_short_number(s.epochs.season_length) + " d";
    }
    campaign += ", S/N " + plot_short_number(s.continuum_snr) + " (continuum) and " +
                plot_short_number(s.line_snr) + " (line)";
    if (s.continuum.given) {
        campaign += "; continuum from a file";
    } else {
        const DampedRandomWalk& w = s.continuum.walk;
        campaign += "; damped random walk τ = " + plot_short_number(w.damping_time) +
                    " d, σ = " + plot_short_number(w.sigma) + ", mean " + plot_short_number(w.mean);
    }
    // The escaped \n stays in the script as backslash-n, which gnuplot turns into a line break
    // inside a double-quoted title.
    return disc + "\\n" + campaign;
}

// A line of text in the right margin beside the plot, `row` lines down from its top: clear of
// the curves whatever their shape.
std::string label(int tag, const std::string& text, int row, const char* colour) {
    // Row 0 sits at 0.95 of the graph's height and each row is 0.09 lower, so row 4 sits at 0.59.
    // The x position of 1.03 puts the text just right of the plot, in the room that rmargin 40
    // leaves.
    return "set label " + std::to_string(tag) + " \"" + text + "\" at graph 1.03, graph " +
           plot_number(0.95 - 0.09 * row) + " left front tc rgb \"" + colour + "\"\n";
}

std::string light_curves_part(const EchoCampaign& c, const std::string& title) {
    // front and back are taken as the earliest and latest times, so both series must be non-empty
    // and in time order; the range spans both series.
    double first = c.observed.continuum.times.front(), last = c.observed.continuum.times.back();
    first = std::min(first, c.observed.line.times.front());
    last = std::max(last, c.observed.line.times.back());
    // A 2 % margin on each side; for example, times from 0 to 500 d give an x range of -10 to 510.
    const double margin = 0.02 * (last - first);
    std::string s;
    s += "set output \"light_curves.png\".suffix\n";
    s += "eval \"set terminal \".term.\" size 1200,860\"\n";
    s += "set multiplot layout 2,1 title \"Mock campaign: " + title + "\"\n";
    s += "set xrange [" + plot_number(first - margin) + ":" + plot_number(last + margin) + "]\n";
    s += "set yrange [*:*]\nset xlabel \"time (days)\"\nunset key\n";
    const struct {
        const char* series;
        const char* what;
        const char* colour;
    } panels[] = {{"continuum", "continuum", "#1f4e9c"},
                  {"line", "emission line (the continuum echoed through Ψ(τ))", "#b03030"}};
    for (const auto& p : panels) {
        s += std::string("set title \"") + p.what + ", with 1σ errors\"\n";
        s += "set ylabel \"flux (the continuum's unit)\"\n";
        // Column 3 is kept only for rows of this panel's series and is NaN otherwise, which
        // gnuplot leaves out, so one long-format file feeds both panels; column 4 gives the error
        // bars.
        s += std::string("plot \"light_curves.csv\" skip 1 using 1:(strcol(2) eq \"") + p.series +
             "\" ? $3 : NaN):4 with yerrorbars pt 7 ps 0.4 lc rgb \"" + p.colour + "\" notitle\n";
    }
    s += "unset multiplot\nunset title\n";
    return s;
}

// The ICCF with the lags measured and Ψ's own.
std::string iccf_panel(const EchoCampaign& c, const LagSettings& l) {
    // Dereferences c.lag, so callers must draw this panel only when a lag was measured.
    const MeasuredLag& m = *c.lag;
    std::string s;
    s += "set title \"ICCF of the line against the continuum (positive lag: the line follows)\"\n";
    s += "set xrange [" + plot_number(l.iccf.lag_min) + ":" + plot_number(l.iccf.lag_max) + "]\n";
    s += "set yrange [*:1.05]\nset xlabel \"lag τ (days)\"\nset ylabel \"r\"\n";
    // The shaded rectangle spans the FR/RSS centroid interval across the whole graph height and is
    // drawn behind the curve.
    if (m.errors) {
        s += "set object 1 rectangle from " + plot_number(m.errors->centroid.lower) +
             ", graph 0 to " + plot_number(m.errors->centroid.upper) +
             ", graph 1 behind fillcolor rgb \"#f0dcdc\" fillstyle solid 1.0 noborder\n";
    }
    // The line tags 1 to 4 pair with the label tags 1 to 4 below; all are cleared at the panel's
    // end, so the histogram panel starts without them.
    s += vertical_line(1, m.iccf.centroid_lag, "#b03030", "dt 1");
    s += vertical_line(2, m.iccf.peak_lag, "#b03030", "dt 3");
    s += vertical_line(3, c.psi_centroid, "#207020", "dt 1");
    s += vertical_line(4, c.psi_median, "#2060c0", "dt 2");
    s += label(1, "ICCF centroid " + plot_short_number(m.iccf.centroid_lag) + " d", 0, "#b03030");
    s += label(2, "ICCF peak " + plot_short_number(m.iccf.peak_lag) + " d (dotted)", 1, "#b03030");
    s += label(3, "Ψ(τ) centroid " + plot_short_number(c.psi_centroid) + " d", 2, "#207020");
    s += label(4, "Ψ(τ) median " + plot_short_number(c.psi_median) + " d (dashed)", 3, "#2060c0");
    // A fifth label explains the shading, written only when the shading was drawn.
    if (m.errors) s += label(5, "shaded: FR/RSS centroid 68 % interval", 4, "#905050");
    s += "plot \"iccf.csv\" skip 1 using 1:2 with lines lw 2 lc rgb \"#303030\" notitle\n";
    s += "unset object 1\nunset arrow\nunset label\n";
    return s;
}

// The histogram of the FR/RSS centroids, in bins of the lag step.
std::string distribution_panel(const EchoCampaign& c, const LagSettings& l) {
    const FrRssResult& e = *c.lag->errors;
    // Histogram bins are as wide as the ICCF lag step; for example, a step of 0.5 d gives 0.5 d
    // bins.
    const double bin = l.iccf.lag_step;
    std::string s;
    s += "set title \"FR/RSS: the centroids of " + std::to_string(e.centroids.size()) +
         " realisations (" + std::to_string(e.failed) + " failed)\"\n";
    // Drawn over the centroids' own range, with Ψ's centroid, so that the spread shows.
    double low = c.psi_centroid, high = c.psi_centroid;
    // The range starts at Ψ's centroid, so it shows even when every realisation lies to one side
    // of it.
    for (const double x : e.centroids) {
        low = std::min(low, x);
        high = std::max(high, x);
    }
    // Pads two bins on each side, so the outermost boxes are not cut off at the edge.
    s += "set xrange [" + plot_number(low - 2 * bin) + ":" + plot_number(high + 2 * bin) + "]\n";
    s += "set yrange [0:*]\nset ylabel \"realisations per " + plot_short_number(bin) + " d\"\n";
    s += "set boxwidth " + plot_number(bin) + " absolute\n";
    s += vertical_line(1, e.centroid.median, "#b03030", "dt 1");
    s += vertical_line(2, e.centroid.lower, "#b03030", "dt 2");
    s += vertical_line(3, e.centroid.upper, "#b03030", "dt 2");
    s += vertical_line(4, c.psi_centroid, "#207020", "dt 1");
    s += label(1,
               "median " + plot_short_number(e.centroid.median) +
                   " d, 68 %: " + plot_short_number(e.centroid.lower) + " to " +
                   plot_short_number(e.centroid.upper) + " d",
               0, "#b03030");
    s += label(
        2, "minus Ψ(τ) centroid: " + plot_short_number(e.centroid.median - c.psi_centroid) + " d",
        1, "#207020");
    // Each centroid moves to the centre of its bin, bin·floor(x/bin) + bin/2; for example, with a
    // bin of 0.5, x = 3.7 goes to 3.75. smooth frequency then sums 1.0 per row, giving counts per
    // bin.
    s += "plot \"fr_rss.csv\" skip 1 using (" + plot_number(bin) + " * floor($1 / " +
         plot_number(bin) + ") + " + plot_number(bin / 2) +
         "):(1.0) smooth frequency with boxes fillstyle solid 0.5 lc rgb \"#c07070\" notitle\n";
    s += "unset arrow\nunset label\n";
    return s;
}

std::string lag_spectrum_part(const EchoCampaign& c, const std::string& title) {
    // If any slice has FR/RSS errors, every slice is plotted from the median and interval columns;
    // slices without them hold NaN there and are left out.
    const bool errors = std::any_of(c.slices.begin(), c.slices.end(),
                                    [](const VelocitySlice& v) { return v.lag && v.lag->errors; });
    std::string s;
    s += "set output \"lag_spectrum.png\".suffix\n";
    s += "eval \"set terminal \".term.\" size 1000,700\"\n";
    s += "set title \"Velocity-resolved lags: " + title + "\"\n";
    // The x range runs from the first slice's low edge to the last slice's high edge, so slices
    // must be non-empty and in increasing velocity.
    s += "set xrange [" + plot_number(c.slices.front().low) + ":" +
         plot_number(c.slices.back().high) + "]\n";
    s += "set yrange [*:*]\nset xlabel \"line-of-sight velocity (km/s, receding positive)\"\n";
    s += "set ylabel \"lag (days)\"\nset key top right\n";
    // x is the slice centre and y is Ψ's centroid, with columns 1 and 2 as the horizontal bar's
    // ends, so each bar spans its slice.
    s += "plot \"lag_spectrum.csv\" skip 1 using 3:4:1:2 with xerrorbars pt 5 lc rgb \"#207020\" "
         "title \"Ψ(v, τ) centroid over the slice\", \\\n";
    if (errors) {
        // An empty file name makes gnuplot reuse the previous file, lag_spectrum.csv.
        s += "     \"\" skip 1 using 3:6:7:8 with yerrorbars pt 7 ps 1.2 lc rgb \"#b03030\" "
             "title \"ICCF centroid: FR/RSS median, 68 %\"\n";
    } else {
        s += "     \"\" skip 1 using 3:5 with points pt 7 ps 1.2 lc rgb \"#b03030\" "
             "title \"ICCF centroid\"\n";
    }
    s += "unset key\n";
    return s;
}

}  // namespace

std::string campaign_gnuplot_script(const RunRecord& run, const EchoModel& m,
                                    const CampaignSettings& settings, const EchoCampaign& c) {
    const std::string title = caption(run, m, settings);
    std::string s;
    s += script_preamble("# The pictures of a mock campaign of discsim-headless (--campaign).\n",
                         "campaign.gp");
    s += "\n# The observed light curves.\n";
    s += light_curves_part(c, title);
    if (c.lag) {
        // Dereferences settings.lags whenever c.lag is set, relying on a lag being measured only
        // when lag settings were read.
        const LagSettings& l = *settings.lags;
        s += "\n# The ICCF and the FR/RSS centroids.\n";
        s += "set output \"iccf.png\".suffix\n";
        s += "eval \"set terminal \".term.\" size 1200,";
        // The page is taller when it holds the second, histogram panel.
        s += c.lag->errors ? "900\"\n" : "560\"\n";
        // A wide right margin leaves room for the labels at graph x 1.03; -1 restores gnuplot's
        // automatic margin afterwards.
        s += "set rmargin 40\n";
        s += "set multiplot layout " + std::string(c.lag->errors ? "2" : "1") +
             ",1 title \"Lags of a mock campaign: " + title + "\"\n";
        s += iccf_panel(c, l);
        if (c.lag->errors) s += distribution_panel(c, l);
        s += "unset multiplot\nunset title\nset rmargin -1\n";
    }
    if (!c.slices.empty()) {
        s += "\n# The lags of the line's velocity slices.\n";
        s += lag_spectrum_part(c, title);
    }
    // Closes the last picture's output, so its file is complete when gnuplot exits.
    s += "unset output\n";
    return s;
}

}  // namespace discsim
