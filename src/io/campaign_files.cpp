/*
 * Writes the output files of a mock campaign. These are the light curves as CSV and as an
 * in-memory FITS file, the ICCF and FR/RSS lags as CSV, a JSON summary of the measured lags beside
 * the transfer function's own, a velocity-slice lag spectrum, and the gnuplot script.
 * plan_campaign_files must run first to reserve each OutputFile in the folder.
 * write_campaign_files then fills the files in a fixed order, stops at the first failure and
 * withdraws the files whose data the campaign lacks. campaign_plot_script reads those withdrawals
 * to decide which pictures stay. all_series feeds both the CSV and the FITS writer, so the two
 * hold the same series.
 */
#include "io/campaign_files.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "io/campaign_plots.h"
#include "io/json_provenance.h"
#include "io/memory_fits.h"
#include "program_version.h"

namespace discsim {

namespace {

using json = nlohmann::ordered_json;

// JSON has no NaN or infinity, so a non-finite value is written as null; for example, a NaN end or
// season length shows as null rather than as an invalid token.
json number_or_null(double value) {
    return std::isfinite(value) ? json(value) : json(nullptr);
}

// Every series of the campaign with its name: the continuum, the line, each velocity slice's.
struct NamedSeries {
    // Written as the CSV's series column and, upper-cased, as the FITS table's EXTNAME.
    std::string name;
    // Points into the campaign, so a NamedSeries is valid only while that EchoCampaign lives.
    const LightCurve* curve;
    const VelocitySlice* slice;  // null but for a slice
};

// The continuum and the line always come first, even when they are empty. A slice with no times is
// skipped, but the numbering keeps its index, so an empty second slice of three gives line_slice_1
// and line_slice_3.
std::vector<NamedSeries> all_series(const EchoCampaign& c) {
    std::vector<NamedSeries> series = {{"continuum", &c.observed.continuum, nullptr},
                                       {"line", &c.observed.line, nullptr}};
    for (std::size_t j = 0; j < c.slices.size(); ++j) {
        if (c.slices[j].line.times.empty()) continue;
        series.push_back({"line_slice_" + std::to_string(j + 1), &c.slices[j].line, &c.slices[j]});
    }
    return series;
}

// A long format with one row per epoch per series; %.17g prints enough digits for a double to read
// back exactly. Fluxes and errors are indexed by the times' positions, so each must be at least as
// long as times.
bool write_light_curves_csv(std::FILE* out, const EchoCampaign& c) {
    std::fputs("time_d,series,flux,error\n", out);
    for (const auto& s : all_series(c))
        for (std::size_t i = 0; i < s.curve->times.size(); ++i)
            std::fprintf(out, "%.17g,%s,%.17g,%.17g\n", s.curve->times[i], s.name.c_str(),
                         s.curve->fluxes[i], s.curve->errors[i]);
    // ferror reports any earlier failed write on the stream, so one check at the end covers every
    // fprintf above.
    return std::ferror(out) == 0;
}

// One row per trial lag, paired with the correlation at the same index.
bool write_iccf_csv(std::FILE* out, const IccfResult& r) {
    std::fputs("lag_d,r\n", out);
    for (std::size_t i = 0; i < r.lags.size(); ++i)
        std::fprintf(out, "%.17g,%.17g\n", r.lags[i], r.r[i]);
    return std::ferror(out) == 0;
}

// One row per successful realisation, pairing centroid i with peak i; the plot script histograms
// the first column.
bool write_fr_rss_csv(std::FILE* out, const FrRssResult& r) {
    std::fputs("centroid_lag_d,peak_lag_d\n", out);
    for (std::size_t i = 0; i < r.centroids.size(); ++i)
        std::fprintf(out, "%.17g,%.17g\n", r.centroids[i], r.peaks[i]);
    return std::ferror(out) == 0;
}

// Each slice: its velocities, Ψ's centroid and the measured centroid with its interval (NaN
// where it could not be measured).
bool write_lag_spectrum_csv(std::FILE* out, const EchoCampaign& c) {
    std::fputs(
        "velocity_low_km_s,velocity_high_km_s,velocity_centre_km_s,psi_centroid_d,"
        "iccf_centroid_d,centroid_median_d,centroid_low_d,centroid_high_d\n",
        out);
    for (const VelocitySlice& s : c.slices) {
        // A slice without a lag measurement, or without FR/RSS errors, gets NaN in those columns,
        // which printf writes as nan.
        const double iccf = s.lag ? s.lag->iccf.centroid_lag : NAN;
        const bool errors = s.lag && s.lag->errors;
        const LagDistribution d = errors ? s.lag->errors->centroid : LagDistribution{NAN, NAN, NAN};
        // The centre column is the midpoint; for example, low 2000 and high 4000 give 3000. The
        // lag spectrum plot uses it as x, with columns 1 and 2 as the bar's ends.
        std::fprintf(out, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", s.low, s.high,
                     0.5 * (s.low + s.high), s.psi_centroid, iccf, d.median, d.lower, d.upper);
    }
    return std::ferror(out) == 0;
}

// The JSON keys low and high hold the distribution's lower and upper percentiles.
json distribution_json(const LagDistribution& d) {
    return {{"median", d.median}, {"low", d.lower}, {"high", d.upper}};
}

// The lags of one measurement beside Ψ's centroid and median, and the differences.
json lag_json(const MeasuredLag& m, double psi_centroid, double psi_median) {
    json j;
    j["iccf"] = {{"centroid_lag_d", m.iccf.centroid_lag},
                 {"peak_lag_d", m.iccf.peak_lag},
                 {"r_max", m.iccf.r_max}};
    // Each difference is measured minus Ψ, so a positive value means the measurement lags more;
    // for example, an ICCF centroid of 12.5 d against Ψ's 10 d gives 2.5.
    json bias = {{"iccf_centroid_minus_psi_centroid_d", m.iccf.centroid_lag - psi_centroid},
                 {"iccf_peak_minus_psi_median_d", m.iccf.peak_lag - psi_median}};
    // Without FR/RSS errors, fr_rss is null and the differences hold only the two ICCF entries.
    if (m.errors) {
        j["fr_rss"] = {{"centroid_lag_d", distribution_json(m.errors->centroid)},
                       {"peak_lag_d", distribution_json(m.errors->peak)},
                       {"succeeded", m.errors->centroids.size()},
                       {"failed", m.errors->failed}};
        bias["fr_rss_centroid_median_minus_psi_centroid_d"] =
            m.errors->centroid.median - psi_centroid;
        bias["fr_rss_peak_median_minus_psi_median_d"] = m.errors->peak.median - psi_median;
    } else {
        j["fr_rss"] = nullptr;
    }
    j["differences"] = bias;
    return j;
}

json settings_json(const CampaignSettings& s) {
    const EpochSettings& e = s.epochs;
    json continuum;
    // A given continuum records only its file name and whether that file carried errors; otherwise
    // the damped random walk's parameters are recorded instead.
    if (s.continuum.given) {
        continuum = {{"file", s.continuum.given_name},
                     {"observed_as_given", !s.continuum.given->errors.empty()}};
    } else {
        const DampedRandomWalk& w = s.continuum.walk;
        continuum = {{"damped_random_walk",
                      {{"tau_d", w.damping_time},
                       {"sigma", w.sigma},
                       {"mean", w.mean},
                       {"seed", w.seed},
                       {"step_d", number_or_null(s.continuum.walk_step)}}}};
    }
    json campaign = {{"start_d", e.start},
                     {"end_d", number_or_null(e.end)},
                     {"cadence_d", e.cadence},
                     {"season_length_d", number_or_null(e.season_length)},
                     {"gap_length_d", number_or_null(e.gap_length)},
                     {"continuum_epochs_listed", e.continuum_epochs.has_value()},
                     {"line_epochs_listed", e.line_epochs.has_value()},
                     {"continuum_snr", s.continuum_snr},
                     {"line_snr", s.line_snr},
                     {"seed", s.seed}};
    // Stays null when the settings have no lag section, that is, when no [iccf] table was read.
    json iccf = nullptr;
    if (s.lags) {
        const LagSettings& l = *s.lags;
        iccf = {{"lag_min_d", l.iccf.lag_min},     {"lag_max_d", l.iccf.lag_max},
                {"lag_step_d", l.iccf.lag_step},   {"threshold", l.iccf.threshold},
                {"realisations", l.realisations},  {"seed", l.seed},
                {"velocity_bins", l.velocity_bins}};
    }
    return {{"continuum", continuum}, {"campaign", campaign}, {"iccf", iccf}};
}

bool write_lags_json(std::FILE* out, const RunRecord& run, const CampaignSettings& s,
                     const EchoCampaign& c) {
    // run_json supplies the run's provenance as the base object; ordered_json keeps keys in
    // insertion order, so the file reads in this sequence.
    json j = run_json(run);
    j["conventions"] = {
        {"lag", "days; positive when the line follows the continuum"},
        {"intervals",
         "low and high are the 15.87th and 84.13th percentiles of the FR/RSS "
         "realisations, median the 50th"},
        {"differences", "measured minus the transfer function's own lag, days"},
        {"flux", "the continuum's own unit; the line's fluxes are Psi-weighted continuum fluxes"}};
    j["settings"] = settings_json(s);
    j["transfer_function"] = {{"centroid_lag_d", number_or_null(c.psi_centroid)},
                              {"median_lag_d", number_or_null(c.psi_median)}};
    j["epochs"] = {{"continuum", c.observed.continuum.times.size()},
                   {"line", c.observed.line.times.size()}};
    // Null when the campaign measured no lag for the whole line.
    j["line"] = c.lag ? lag_json(*c.lag, c.psi_centroid, c.psi_median) : json(nullptr);
    json slices = json::array();
    for (const VelocitySlice& v : c.slices) {
        json slice = {{"velocity_low_km_s", v.low},
                      {"velocity_high_km_s", v.high},
                      {"psi_centroid_lag_d", number_or_null(v.psi_centroid)}};
        if (v.lag) {
            // A slice has no Ψ median, so NaN is passed and the two differences that need it are
            // erased rather than written as meaningless values.
            slice["lags"] = lag_json(*v.lag, v.psi_centroid, NAN);
            slice["lags"]["differences"].erase("iccf_peak_minus_psi_median_d");
            slice["lags"]["differences"].erase("fr_rss_peak_median_minus_psi_median_d");
        } else {
            slice["lags"] = nullptr;
        }
        // An empty problem string means the slice had none, written as null.
        slice["problem"] = v.problem.empty() ? json(nullptr) : json(v.problem);
        slices.push_back(slice);
    }
    j["velocity_slices"] = slices;
    // Indents by two spaces; the replace handler substitutes invalid UTF-8 in strings, such as a
    // file name, instead of throwing during dump.
    const std::string text = j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    std::fputs(text.c_str(), out);
    return std::ferror(out) == 0;
}

// One binary table a series: TIME (d), FLUX and ERROR, with the slice's velocities for a slice.
void write_series_table(MemoryFits& f, const NamedSeries& s) {
    // Three double columns; only TIME carries a unit, days.
    const char* names[] = {"TIME", "FLUX", "ERROR"};
    const char* formats[] = {"D", "D", "D"};
    const char* units[] = {"d", "", ""};
    std::string extname;
    // The extension name is the series name upper-cased, e.g. line_slice_2 becomes LINE_SLICE_2.
    for (const char ch : s.name)
        extname += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const auto rows = static_cast<long>(s.curve->times.size());
    // CFITSIO calls do nothing when the status they are given is already non-zero, so the first
    // error here carries through the later calls to f.finish.
    fits_create_tbl(f.file(), BINARY_TBL, rows, 3, const_cast<char**>(names),
                    const_cast<char**>(formats), const_cast<char**>(units), extname.c_str(),
                    &f.status());
    // The column number runs 1 to 3 in the order TIME, FLUX, ERROR declared above; const_cast is
    // needed because CFITSIO takes non-const pointers.
    for (int column = 1; const auto* values : {&s.curve->times, &s.curve->fluxes, &s.curve->errors})
        fits_write_col(f.file(), TDOUBLE, column++, 1, 1, rows, const_cast<double*>(values->data()),
                       &f.status());
    // These keywords go to the current HDU, the table just created, so each slice's table carries
    // its own velocity range.
    if (s.slice != nullptr) {
        key_double(f, "VELLO", s.slice->low, "[km/s] the slice's lowest velocity");
        key_double(f, "VELHI", s.slice->high, "[km/s] the slice's highest velocity");
        key_double(f, "PSICENT", s.slice->psi_centroid, "[d] the slice's Psi centroid lag");
    }
}

std::string write_light_curves_fits(std::FILE* out, const RunRecord& run, const EchoModel& m,
                                    const EchoCampaign& c) {
    // The FITS file is built in memory and copied to out only by finish.
    MemoryFits f;
    if (!f.ok()) return "cannot build light_curves.fits: " + f.problem();
    // The primary HDU is an empty byte image with no axes that carries only the run's keywords;
    // each series follows as a binary-table extension.
    fits_create_img(f.file(), BYTE_IMG, 0, nullptr, &f.status());
    key_program(f, run);
    key_run(f, run);
    key_double(f, "TSTEP", m.step_days, "[d] time one step stands for");
    key_double(f, "PSICENT", c.psi_centroid, "[d] centroid lag of Psi(tau)");
    key_double(f, "PSIMED", c.psi_median, "[d] median lag of Psi(tau)");
    if (!run.command_line.empty())
        key_long_text(f, "COMMAND", command_line_ascii(run), "command line of the run");
    // Adds the keyword announcing the long-string convention, which COMMAND may need when the
    // command line is long.
    fits_write_key_longwarn(f.file(), &f.status());
    for (const auto& s : all_series(c))
        write_series_table(f, s);
    // Empty on success, otherwise the problem reported while finishing.
    return f.finish(out, "light_curves.fits");
}

}  // namespace

// The || chain stops at the first file the set refuses and returns false, leaving the later
// pointers unassigned. Plots are planned in campaign_plot_names order, so f.plots[i] is the file
// of campaign_plot_names[i].
bool plan_campaign_files(OutputSet& outputs, const std::string& folder, const std::string& owner,
                         CampaignFiles& f) {
    const std::filesystem::path dir(folder);
    const auto plan = [&](const char* name) { return outputs.plan((dir / name).string(), owner); };
    if (!(f.light_curves = plan("light_curves.csv")) || !(f.fits = plan("light_curves.fits")) ||
        !(f.iccf = plan("iccf.csv")) || !(f.lags = plan("lags.json")) ||
        !(f.fr_rss = plan("fr_rss.csv")) || !(f.lag_spectrum = plan("lag_spectrum.csv")) ||
        !(f.script = plan("campaign.gp")))
        return false;
    for (std::size_t i = 0; i < f.plots.size(); ++i)
        if (!(f.plots[i] = plan(campaign_plot_names[i]))) return false;
    return true;
}

std::string write_campaign_files(CampaignFiles& f, const RunRecord& run, const EchoModel& m,
                                 const CampaignSettings& s, const EchoCampaign& c) {
    // Turns a writer's bool into the file's own failure message, or an empty string on success.
    const auto named = [](OutputFile* file, bool written) {
        return written ? std::string() : file->write_failure();
    };
    // Each step runs only while every earlier one succeeded. Light curves, FITS and JSON are
    // always written; the ICCF needs c.lag, FR/RSS needs its errors, the lag spectrum needs
    // slices, and the script comes last.
    std::string problem =
        named(f.light_curves, write_light_curves_csv(f.light_curves->stream(), c));
    if (problem.empty()) {
        problem = write_light_curves_fits(f.fits->stream(), run, m, c);
        // write_light_curves_fits reports failures in building the FITS data, but a failed write
        // to the stream is caught only by this ferror check.
        if (problem.empty() && std::ferror(f.fits->stream())) problem = f.fits->write_failure();
    }
    if (problem.empty()) problem = named(f.lags, write_lags_json(f.lags->stream(), run, s, c));
    if (problem.empty() && c.lag)
        problem = named(f.iccf, write_iccf_csv(f.iccf->stream(), c.lag->iccf));
    if (problem.empty() && c.lag && c.lag->errors)
        problem = named(f.fr_rss, write_fr_rss_csv(f.fr_rss->stream(), *c.lag->errors));
    if (problem.empty() && !c.slices.empty())
        problem = named(f.lag_spectrum, write_lag_spectrum_csv(f.lag_spectrum->stream(), c));
    if (problem.empty()) {
        const std::string script = campaign_gnuplot_script(run, m, s, c);
        // fputs returns a non-negative value on success and EOF on failure.
        problem = named(f.script, std::fputs(script.c_str(), f.script->stream()) >= 0);
    }
    // The withdrawals run even after a failure, so a file this campaign has no data for is
    // withdrawn whatever problem is returned.
    if (!c.lag) f.iccf->withdraw();
    if (!c.lag || !c.lag->errors) f.fr_rss->withdraw();
    if (c.slices.empty()) f.lag_spectrum->withdraw();
    return problem;
}

PlotScript campaign_plot_script(CampaignFiles& f) {
    // Follows campaign_plot_names: light_curves.png is always drawn, iccf.png only if iccf.csv was
    // kept, and lag_spectrum.png only if lag_spectrum.csv was kept. Reading the withdrawn flags
    // means this must run after write_campaign_files.
    const bool drawn[] = {true, !f.iccf->withdrawn(), !f.lag_spectrum->withdrawn()};
    PlotScript script{"campaign.gp", {}, {}, 0};
    for (std::size_t i = 0; i < f.plots.size(); ++i) {
        if (drawn[i]) {
            script.pictures.push_back(campaign_plot_names[i]);
        } else {
            f.plots[i]->withdraw();
        }
    }
    return script;
}

}  // namespace discsim
