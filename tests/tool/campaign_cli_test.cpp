// discsim-headless --campaign FILE.toml --observe DIR as a user runs it: every file of a small
// campaign read back and held to the others, a continuum given in a file, and the settings and
// light curves it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/refusals.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;

using discsim::testing::expect_refused;
using discsim::testing::lines_of;
using discsim::testing::read_file;
using discsim::testing::Refusal;
using discsim::testing::RunOptions;
using discsim::testing::RunResult;

// The small campaign most tests run; `more` is appended (a table of its own, or keys of [iccf]).
std::string campaign_toml(const std::string& more = "") {
    // The appended `more` lands after `seed = 6`, so bare keys such as `velocity_bins = 2` or
    // `threshold = 1.5` join [iccf], while a text starting with its own header, such as `[plots]`,
    // opens a new table. The settings imply the counts the tests check: start 0 to end 60 at
    // cadence 1 gives 61 epochs, and lags from -10 to 20 in steps of 0.5 give 30 / 0.5 + 1 = 61
    // trial lags.
    return "[run]\nseed = 3\nsteps = 30\n"
           "[disc]\nmass = 1e8\ninner_radius = 2\nouter_radius = 20\ninclination = 30\n"
           "[continuum]\ntau = 50\nsigma = 0.2\nmean = 2.0\nseed = 4\n"
           "[campaign]\nstart = 0\nend = 60\ncadence = 1\ncontinuum_snr = 80\nline_snr = 40\n"
           "seed = 5\n"
           "[iccf]\nlag_min = -10\nlag_max = 20\nlag_step = 0.5\nrealisations = 20\nseed = 6\n" +
           more;
}

// The text with its first `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // A text missing `from` fails the calling test but is returned unchanged, so the checks that
    // follow still run.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The body of [continuum] exactly as campaign_toml writes it; replacing it with a `file = ...` key
// leaves the table with only that key.
const std::string walk = "tau = 50\nsigma = 0.2\nmean = 2.0\nseed = 4";

class Campaign : public ::testing::Test {
  protected:
    // Each test gets a folder of its own, and TearDown removes it with every output a run left
    // there.
    void SetUp() override { dir = discsim::testing::fresh_test_folder("discsim-campaign"); }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& name, const std::string& text) {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before any run reads it.
        std::ofstream(dir / name) << text;
    }

    RunResult run(const std::vector<std::string>& args) {
        RunOptions options;
        options.folder = dir;
        // The tests read outputs under `dir`, such as `dir / "out"`, so the relative names they
        // pass in `args` are taken within this folder.
        return discsim::testing::run_tool(args, options);
    }

    fs::path dir;
};

// A CSV file's rows after its header, each split at commas.
std::vector<std::vector<std::string>> rows_of(const fs::path& path, const std::string& header) {
    // The first line must match `header` exactly; an empty file yields no rows after one failed
    // expectation.
    const auto lines = lines_of(read_file(path));
    EXPECT_FALSE(lines.empty()) << path;
    if (lines.empty()) return {};
    EXPECT_EQ(lines[0], header) << path;
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> fields;
        std::istringstream in(lines[i]);
        // getline splits at every comma without handling quotes; a line ending in a comma gives no
        // empty last field, and an empty line gives an empty row.
        for (std::string field; std::getline(in, field, ',');)
            fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

TEST_F(Campaign, WritesEveryFileAndTheyAgree) {
    // velocity_bins = 2 goes into [iccf] and asks for the two velocity slices that
    // lag_spectrum.csv and the line_slice series hold.
    write("c.toml", campaign_toml("velocity_bins = 2\n"));
    const RunResult r = run({"--campaign", "c.toml", "--observe", "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const fs::path out = dir / "out";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Both lists are sorted, so any extra or missing file fails the test, whatever order the
    // directory listing gave.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "campaign.gp", "echo.fits", "fr_rss.csv", "iccf.csv", "iccf.png",
                         "lag_spectrum.csv", "lag_spectrum.png", "lags.json", "light_curves.csv",
                         "light_curves.fits", "light_curves.png", "line_profile.csv",
                         "line_profile.png", "plots.gp", "summary.json", "transfer_function.csv",
                         "transfer_function.png", "velocity_delay.csv", "velocity_delay.png"}));

    // Light curves: 61 daily epochs of each series, one error per series, mean flux / S/N.
    std::map<std::string, std::vector<double>> fluxes, errors;
    for (const auto& row : rows_of(out / "light_curves.csv", "time_d,series,flux,error")) {
        ASSERT_EQ(row.size(), 4u);
        // Each row's time must equal the number of rows already read for its series, so every
        // series runs 0, 1, 2, … in order without gaps; the third continuum row, for example, must
        // have time 2.
        EXPECT_EQ(std::stod(row[0]), static_cast<double>(fluxes[row[1]].size()));
        fluxes[row[1]].push_back(std::stod(row[2]));
        errors[row[1]].push_back(std::stod(row[3]));
    }
    EXPECT_EQ(fluxes.size(), 4u);  // continuum, line, line_slice_1, line_slice_2
    for (const auto& [series, snr] : {std::pair{"continuum", 80.0}, {"line", 40.0}}) {
        ASSERT_EQ(fluxes[series].size(), 61u) << series;
        double mean = 0.0;
        for (double f : fluxes[series])
            mean += f / 61.0;
        for (double e : errors[series])
            EXPECT_EQ(e, errors[series][0]) << series;
        // Each series must have a single error close to its mean flux over the S/N, within 2%; a
        // mean of 2.0 with an S/N of 80 gives 0.025, which may be off by at most 0.0005.
        EXPECT_NEAR(errors[series][0], mean / snr, 0.02 * mean / snr) << series;
    }
    // Only the count of the first slice is checked here; the FITS check below looks for the second
    // slice's table.
    EXPECT_EQ(fluxes["line_slice_1"].size(), 61u);

    // The ICCF on every trial lag; the FR/RSS distribution behind lags.json's percentiles.
    const auto iccf = rows_of(out / "iccf.csv", "lag_d,r");
    // One row per trial lag: 61, from -10 to 20 inclusive.
    ASSERT_EQ(iccf.size(), 61u);
    EXPECT_EQ(std::stod(iccf.front()[0]), -10.0);
    EXPECT_EQ(std::stod(iccf.back()[0]), 20.0);
    const auto lags = nlohmann::json::parse(read_file(out / "lags.json"));
    const auto& line = lags["line"];
    // -2 lies below any correlation coefficient, so the first row always sets r_max. The strict
    // `>` keeps the earliest lag when two rows tie, and the exact equalities below need lags.json
    // to hold the same numbers the CSV reads back as.
    double r_max = -2.0, peak = 0.0;
    for (const auto& row : iccf) {
        const double rr = std::stod(row[1]);
        if (rr > r_max) r_max = rr, peak = std::stod(row[0]);
    }
    EXPECT_EQ(line["iccf"]["r_max"].get<double>(), r_max);
    EXPECT_EQ(line["iccf"]["peak_lag_d"].get<double>(), peak);
    std::vector<double> centroids;
    for (const auto& row : rows_of(out / "fr_rss.csv", "centroid_lag_d,peak_lag_d"))
        centroids.push_back(std::stod(row[0]));
    // Each of the 20 realisations either gives a centroid row or counts as failed.
    EXPECT_EQ(centroids.size() + line["fr_rss"]["failed"].get<std::size_t>(), 20u);
    std::sort(centroids.begin(), centroids.end());
    const auto& c = line["fr_rss"]["centroid_lag_d"];
    // The median of an even count: halfway between the middle two.
    const std::size_t n = centroids.size();
    // Checked only for an even count: with no failures, n = 20 and the median is the mean of
    // sorted entries 9 and 10. An odd count skips this check.
    if (n % 2 == 0) {
        EXPECT_DOUBLE_EQ(c["median"].get<double>(),
                         0.5 * (centroids[n / 2 - 1] + centroids[n / 2]));
    }
    // The percentile interval must contain its median.
    EXPECT_LE(c["low"].get<double>(), c["median"].get<double>());
    EXPECT_LE(c["median"].get<double>(), c["high"].get<double>());

    // Ψ's own lags as the echo's summary has them, and the differences one subtraction each.
    const auto summary = nlohmann::json::parse(read_file(out / "summary.json"));
    // Ψ's centroid in lags.json must be bit-for-bit the moment in summary.json, and it is the
    // value the differences below subtract.
    const double psi_centroid = lags["transfer_function"]["centroid_lag_d"];
    EXPECT_EQ(psi_centroid, summary["moments"]["centroid_lag"].get<double>());
    EXPECT_EQ(lags["transfer_function"]["median_lag_d"].get<double>(),
              summary["moments"]["median_lag"].get<double>());
    EXPECT_EQ(line["differences"]["iccf_centroid_minus_psi_centroid_d"].get<double>(),
              line["iccf"]["centroid_lag_d"].get<double>() - psi_centroid);
    EXPECT_EQ(line["differences"]["fr_rss_centroid_median_minus_psi_centroid_d"].get<double>(),
              c["median"].get<double>() - psi_centroid);

    // Two velocity slices side by side, each as lags.json has it.
    const auto spectrum = rows_of(out / "lag_spectrum.csv",
                                  "velocity_low_km_s,velocity_high_km_s,velocity_centre_km_s,"
                                  "psi_centroid_d,iccf_centroid_d,centroid_median_d,"
                                  "centroid_low_d,centroid_high_d");
    // The first slice's upper edge must equal the second's lower edge, so the slices are adjacent.
    ASSERT_EQ(spectrum.size(), 2u);
    EXPECT_EQ(std::stod(spectrum[0][1]), std::stod(spectrum[1][0]));
    for (std::size_t j = 0; j < 2; ++j) {
        const auto& slice = lags["velocity_slices"][j];
        EXPECT_EQ(std::stod(spectrum[j][0]), slice["velocity_low_km_s"].get<double>());
        // Columns 0, 3 and 5 are the lower velocity, Ψ's centroid and the FR/RSS centroid median,
        // matched against the slice at the same index in lags.json.
        EXPECT_EQ(std::stod(spectrum[j][3]), slice["psi_centroid_lag_d"].get<double>());
        EXPECT_EQ(std::stod(spectrum[j][5]),
                  slice["lags"]["fr_rss"]["centroid_lag_d"]["median"].get<double>());
    }

    const std::string fits = read_file(out / "light_curves.fits");
    // A FITS file opens with the SIMPLE card and is padded to whole 2880-byte blocks.
    EXPECT_EQ(fits.rfind("SIMPLE  =", 0), 0u);
    EXPECT_EQ(fits.size() % 2880, 0u);
    // FITS pads quoted strings shorter than eight characters with spaces, hence 'LINE    ';
    // 'LINE_SLICE_2' is already longer and stands unpadded.
    for (const char* table : {"'CONTINUUM'", "'LINE    '", "'LINE_SLICE_2'"})
        EXPECT_NE(fits.find(table), std::string::npos) << table;
    for (const char* png : {"light_curves.png", "iccf.png", "lag_spectrum.png"})
        EXPECT_EQ(read_file(out / png).rfind("\x89PNG", 0), 0u) << png;
}

// The second campaign has no velocity_bins, so it has no slices; the slice files of the first run
// into the same folder must be gone, not left behind.
TEST_F(Campaign, ANewRunLeavesNoFileOfAnEarlierOne) {
    write("slices.toml", campaign_toml("velocity_bins = 2\n"));
    write("plain.toml", campaign_toml());
    ASSERT_EQ(run({"--campaign", "slices.toml", "--observe", "out"}).status, 0);
    ASSERT_TRUE(fs::exists(dir / "out" / "lag_spectrum.png"));
    const RunResult r = run({"--campaign", "plain.toml", "--observe", "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* gone : {"lag_spectrum.csv", "lag_spectrum.png"})
        EXPECT_FALSE(fs::exists(dir / "out" / gone)) << gone;
    EXPECT_TRUE(
        nlohmann::json::parse(read_file(dir / "out" / "lags.json"))["velocity_slices"].empty());
}

TEST_F(Campaign, WithoutGnuplotWritesTheDataAndSaysHowToDrawThePictures) {
    write("c.toml", campaign_toml());
    RunOptions options;
    options.folder = dir;
    // With only a PATH that leads nowhere, gnuplot cannot be found: the run must still succeed,
    // say in one line of stderr how to draw the plots, and write the data and scripts without any
    // PNGs.
    options.environment = {"PATH=/nonexistent"};
    const RunResult r =
        discsim::testing::run_tool({"--campaign", "c.toml", "--observe", "out"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("gnuplot campaign.gp"), std::string::npos) << r.err;
    for (const char* name : {"light_curves.csv", "lags.json", "iccf.csv", "campaign.gp"})
        EXPECT_TRUE(fs::exists(dir / "out" / name)) << name;
    for (const char* name : {"light_curves.png", "iccf.png", "transfer_function.png"})
        EXPECT_FALSE(fs::exists(dir / "out" / name)) << name;
}

TEST_F(Campaign, OneGnuplotDrawsEveryPictureAndABadOneFailsTheRunWhole) {
    write("first.toml", campaign_toml("velocity_bins = 2\n"));
    // The same campaign with a different run seed, so its outputs differ from the first run's and
    // any that got into place would show in the snapshot comparison.
    write("second.toml", replaced(campaign_toml("velocity_bins = 2\n"), "seed = 3", "seed = 7"));
    // gnuplot as the run starts it: what it is told logged on its way through `filter` to the
    // real one, and `after` run once that has drawn.
    const std::string found =
        discsim::testing::run_program("/bin/sh", {"-c", "command -v gnuplot"}).out;
    if (found.empty()) GTEST_SKIP() << "no gnuplot";
    // `command -v` prints the path of the real gnuplot; only its first line is kept.
    const std::string gnuplot = found.substr(0, found.find('\n'));
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    const fs::path log = dir / "gnuplot.log";
    // Each call overwrites bin/gnuplot. The script pipes its stdin through `filter`, appends it to
    // the log with `tee -a` and hands it to the real gnuplot with the same arguments. `|| exit`
    // ends the script with the pipeline's failing status, so `after` runs only once gnuplot has
    // succeeded.
    const auto fake = [&](const std::string& filter, const std::string& after) {
        std::ofstream(bin / "gnuplot")
            << "#!/bin/sh\n"
            << filter << " | tee -a " << log.string() << " | " << gnuplot << " \"$@\" || exit\n"
            << after << "\n";
        fs::permissions(bin / "gnuplot", fs::perms::owner_all);
    };
    RunOptions options;
    options.folder = dir;
    // bin comes first so the fake shadows the real gnuplot, while /usr/bin and /bin still supply
    // sh, cat, tee, sed and truncate.
    options.environment = {"PATH=" + bin.string() + ":/usr/bin:/bin"};
    const auto run_with = [&](const char* toml) {
        // Cleared before each run so the log holds only what that run sent.
        fs::remove(log);
        return discsim::testing::run_tool({"--campaign", toml, "--observe", "out"}, options);
    };
    // The two scripts loaded in one gnuplot, its settings reset between, and an end at an error.
    const std::string told =
        "load \"plots.gp\"\nif (GPVAL_ERRNO != 0) exit status 1\n"
        "reset session\n"
        "load \"campaign.gp\"\nif (GPVAL_ERRNO != 0) exit status 1\n";

    // `cat` passes the commands through unchanged, and nothing runs afterwards.
    fake("cat", "");
    const RunResult first = run_with("first.toml");
    ASSERT_EQ(first.status, 0) << first.err;
    // One gnuplot process must have been sent both scripts in this exact text.
    EXPECT_EQ(read_file(log), told);
    for (const char* png : {"transfer_function.png", "line_profile.png", "velocity_delay.png",
                            "light_curves.png", "iccf.png", "lag_spectrum.png"})
        EXPECT_EQ(read_file(dir / "out" / png).rfind("\x89PNG", 0), 0u) << png;

    // A picture of the second script cut short, or the second script failing: nothing of the
    // run is put in place, not the first script's pictures either.
    struct Case {
        const char* what;
        const char* filter;
        const char* after;
        const char* says;
    };
    // In the first case the picture is cut to 3000 bytes only after gnuplot has succeeded, so the
    // tool has to find the damage by reading its output back. In the second, the filter inserts an
    // unknown command at the top of campaign.gp just as the load line reaches gnuplot, then
    // forwards the line, so the log text stays the same.
    const Case cases[] = {
        {"the last picture cut short", "cat", "truncate -s 3000 lag_spectrum.png",
         "gnuplot drew lag_spectrum.png in out but it cannot be read back whole"},
        // campaign.gp spoilt as gnuplot is told to load it.
        {"the campaign's script fails",
         "while IFS= read -r line; do case $line in *campaign.gp*) sed -i '1i no_such_command' "
         "campaign.gp;; esac; printf '%s\\n' \"$line\"; done",
         "", "gnuplot failed drawing the plots in out (exit status 1): \"campaign.gp\" line 1:"},
    };
    // The folder as the successful first run left it; `changed` must report no difference after
    // each failed run.
    const discsim::testing::Snapshot old = discsim::testing::snapshot(dir / "out");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake(c.filter, c.after);
        const RunResult r = run_with("second.toml");
        // Both failures end the run with status 2 and a single stderr line that holds the case's
        // message.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Even a failed run sent gnuplot both scripts in the same single stream.
        EXPECT_EQ(read_file(log), told);
        EXPECT_EQ(discsim::testing::changed(old, discsim::testing::snapshot(dir / "out")), "");
    }
}

TEST_F(Campaign, AnObservedContinuumFromAFileIsTheContinuumObserved) {
    std::string text = "# time flux error\n";
    // Points every 2 days from -40 to 70 give (70 + 40) / 2 + 1 = 56 rows, reaching beyond the
    // campaign's 0 to 60 on both sides; the `#` line is a header comment.
    for (int i = -40; i <= 70; i += 2)
        text += std::to_string(i) + " " + std::to_string(2.0 + std::sin(i / 7.0)) + " 0.03\n";
    write("continuum.txt", text);
    write("c.toml", replaced(campaign_toml(), walk, "file = \"continuum.txt\""));
    const RunResult r = run({"--campaign", "c.toml", "--observe", "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<std::string>> continuum;
    for (const auto& row : rows_of(dir / "out" / "light_curves.csv", "time_d,series,flux,error"))
        if (row[1] == "continuum") continuum.push_back(row);
    // All 56 points must appear as the observed continuum, none dropped or added by the campaign's
    // own sampling.
    ASSERT_EQ(continuum.size(), 56u);
    for (std::size_t k = 0; k < continuum.size(); ++k) {
        const int t = -40 + 2 * static_cast<int>(k);
        EXPECT_EQ(std::stod(continuum[k][0]), t);
        // std::to_string keeps six decimals, so the expected flux is rounded the same way the file
        // was written before it is compared.
        EXPECT_EQ(std::stod(continuum[k][2]), std::stod(std::to_string(2.0 + std::sin(t / 7.0))));
        EXPECT_EQ(std::stod(continuum[k][3]), 0.03);
    }
}

// Each file breaks one rule. Bare keys appended by campaign_toml land in [iccf], `step.toml`
// deletes lag_step, `season.toml` gives season_length without gap_length, `range.toml` sets
// lag_max 200 against a 60-day campaign, and `overlap.toml` puts continuum epochs 0–3 and line
// epochs 50–53 into [campaign], so the two share no time.
TEST_F(Campaign, RefusesBadSettingsAndLightCurvesBeforeWritingAnything) {
    const auto with = [](const std::string& from, const std::string& to) {
        return replaced(campaign_toml(), from, to);
    };
    const std::vector<std::pair<std::string, std::string>> files = {
        {"typo.toml", with("cadence = 1", "cadance = 1")},
        {"table.toml", campaign_toml("[plots]\nsize = 3\n")},
        {"syntax.toml", "[run]\nseed = = 3\n"},
        {"kind.toml", with("cadence = 1", "cadence = \"daily\"")},
        {"cadence.toml", with("cadence = 1", "cadence = -1")},
        {"tau.toml", with("tau = 50", "tau = 0")},
        {"threshold.toml", campaign_toml("threshold = 1.5\n")},
        {"mass.toml", with("mass = 1e8", "mass = 0")},
        {"range.toml", with("lag_max = 20", "lag_max = 200")},
        {"step.toml", with("lag_step = 0.5\n", "")},
        {"season.toml", with("cadence = 1", "cadence = 1\nseason_length = 30")},
        {"seed.toml", with("seed = 3", "seed = -3")},
        {"unsorted.toml", with(walk, "file = \"unsorted.txt\"")},
        {"repeated.toml", with(walk, "file = \"repeated.txt\"")},
        {"nan.toml", with(walk, "file = \"nan.txt\"")},
        {"error.toml", with(walk, "file = \"error.txt\"")},
        {"missing.toml", with(walk, "file = \"none.txt\"")},
        {"epochs.toml", with("seed = 5", "seed = 5\nline_epochs = \"epochs.txt\"")},
        {"overlap.toml", with("seed = 5",
                              "seed = 5\ncontinuum_epochs = [0, 1, 2, 3]\n"
                              "line_epochs = [50, 51, 52, 53]")},
    };
    for (const auto& [name, text] : files)
        write(name, text);
    write("unsorted.txt", "0 1.0 0.1\n2 1.1 0.1\n1 1.2 0.1\n");
    write("repeated.txt", "0 1.0 0.1\n1 1.1 0.1\n1 1.2 0.1\n");
    write("nan.txt", "0 1.0 0.1\n1 nan 0.1\n2 1.2 0.1\n");
    write("error.txt", "0 1.0 0.1\n1 1.1 0\n2 1.2 0.1\n");
    write("epochs.txt", "0\n1.5\nten\n");
    // A valid campaign, so the rows that use it fault only the command line.
    write("plain.toml", campaign_toml());
    const auto campaign = [](const char* file) {
        return std::vector<std::string>{"--campaign", file, "--observe", "out"};
    };
    // Each row pairs a command line with text that the refusal it draws should contain.
    const std::vector<Refusal> rows = {
        {campaign("typo.toml"), "typo.toml: [campaign] has no setting 'cadance'"},
        {campaign("table.toml"), "'plots' is no table of a campaign"},
        {campaign("syntax.toml"), "syntax.toml: line 2"},
        {campaign("kind.toml"), "[campaign] cadence must be a number, got a string"},
        {campaign("cadence.toml"), "[campaign] cadence must be above 0, got -1"},
        {campaign("tau.toml"), "[continuum] tau must be above 0, got 0"},
        {campaign("threshold.toml"), "[iccf] threshold must be above 0 and at most 1, got 1.5"},
        {campaign("mass.toml"), "[disc] mass must be above 0"},
        {campaign("range.toml"), "reaches beyond the campaign's length of 60 days"},
        {campaign("step.toml"), "[iccf] lag_step is needed"},
        {campaign("season.toml"), "season_length and gap_length go together"},
        {campaign("seed.toml"), "[run] seed must be a whole number from 0 to 4294967295, got -3"},
        {campaign("unsorted.toml"), "unsorted.txt: line 3: the time 1 comes before line 2's 2"},
        {campaign("repeated.toml"), "repeats line 2's"},
        {campaign("nan.toml"), "nan.txt: line 2"},
        {campaign("error.toml"), "error.txt: line 2"},
        {campaign("missing.toml"), "none.txt"},
        {campaign("epochs.toml"), "epochs.txt: line 3: 'ten' is not a time"},
        {campaign("overlap.toml"), "fewer than 3 overlapping points"},
        {campaign("absent.toml"), "absent.toml"},
        {{"--campaign", "plain.toml"}, "--campaign needs --observe DIR"},
        {{"--campaign", "plain.toml", "--echo", "mass=1e8", "--observe", "out"},
         "it does not take --echo"},
        {{"--campaign", "plain.toml", "--seed", "1", "--observe", "out"},
         "it does not take --seed"},
        {{"--campaign", "", "--observe", "out"}, "--campaign needs a file name"},
    };
    // No extra arguments are added to the rows here.
    expect_refused(dir, {}, rows);
}

}  // namespace
