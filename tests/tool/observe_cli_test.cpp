// discsim-headless --observe as a user runs it: the files it writes, what they hold, its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/refusals.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;

using discsim::testing::be32;
using discsim::testing::changed;
using discsim::testing::expect_refused;
using discsim::testing::lines_of;
using discsim::testing::read_file;
using discsim::testing::RunOptions;
using discsim::testing::RunResult;
using discsim::testing::snapshot;
using discsim::testing::Snapshot;
using discsim::testing::words;

// Gives each test its own fresh folder, removed with everything in it after the test, so no test
// sees another's outputs; the two run overloads are the only way these tests start the tool apart
// from the direct run_tool calls.
class Observe : public ::testing::Test {
  protected:
    void SetUp() override { dir = discsim::testing::fresh_test_folder("discsim-observe"); }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the tool in the test's folder with the arguments; `environment` as RunOptions takes it.
    RunResult run(const std::vector<std::string>& args,
                  const std::vector<std::string>& environment = {}) {
        // A new RunOptions per call, so a folder or environment set for one run never carries into
        // the next; tests that need a file size limit build their own options instead.
        RunOptions options;
        options.folder = dir;
        options.environment = environment;
        return discsim::testing::run_tool(args, options);
    }
    // Lets a test write its arguments as one line, turned into a list by words() before the list
    // overload runs.
    RunResult run(const std::string& line, const std::vector<std::string>& environment = {}) {
        return run(words(line), environment);
    }

    fs::path dir;
};

// Width and height from a PNG's header, or 0 x 0 when it is not a PNG.
std::pair<unsigned, unsigned> png_size(const fs::path& path) {
    // A PNG starts with its 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte type,
    // so width and height are the big-endian 32-bit values at offsets 16 and 20; fewer than 24
    // bytes cannot hold both, and any other start yields {0, 0}, which every size check below
    // fails.
    const std::string bytes = read_file(path);
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    return {be32(bytes, 16), be32(bytes, 20)};
}

TEST_F(Observe, WritesEveryFileWithConsistentContents) {
    // Neither "new" nor "folder" exists yet, so the run must create both levels itself.
    const fs::path out = dir / "new" / "folder";  // created, parents too
    const RunResult r = run({"--seed", "7", "--steps", "300", "--observe", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    // Eight data files, each required to hold something.
    for (const char* name :
         {"line_profile.csv", "delay_hist.csv", "velocity_delay.csv", "summary.json", "plots.gp",
          "delay_response.csv", "velocity_response.csv", "echo.fits"}) {
        EXPECT_GT(fs::file_size(out / name), 0u) << name;
    }
    // Pictures are checked by their header only: a file that is not a PNG reads as 0 x 0 and fails
    // both bounds.
    for (const char* name :
         {"line_profile.png", "delay_hist.png", "delay_response.png", "velocity_delay.png"}) {
        const auto [w, h] = png_size(out / name);
        EXPECT_GE(w, 600u) << name;
        EXPECT_GE(h, 400u) << name;
    }
    // Twelve entries are the eight data files plus the four pictures; any name with ".tmp." in it
    // would be a temporary left behind instead of renamed or removed.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(out)) {
        ++entries;
        EXPECT_EQ(e.path().string().find(".tmp."), std::string::npos) << e.path();
    }
    EXPECT_EQ(entries, 12);
    // Every CSV row has its header's columns, no more: a stray separator is an empty column.
    for (const char* name : {"line_profile.csv", "delay_hist.csv", "velocity_delay.csv",
                             "delay_response.csv", "velocity_response.csv"}) {
        // The header fixes the column count: "bin,delay,count" has two commas, so every row needs
        // exactly two, and a row ending in a comma would carry an empty last column.
        const auto rows = lines_of(read_file(out / name));
        ASSERT_FALSE(rows.empty()) << name;
        const auto columns = std::count(rows[0].begin(), rows[0].end(), ',');
        for (const std::string& row : rows) {
            ASSERT_EQ(std::count(row.begin(), row.end(), ','), columns) << name << ": " << row;
            ASSERT_TRUE(!row.empty() && row.back() != ',') << name << ": " << row;
        }
    }

    // particle_steps is particles times steps, 10000 x 300 = 3000000; the mean is compared with
    // exact equality, so the summary must compute delay_sum / 3000000 the same way in double.
    const auto summary = nlohmann::json::parse(read_file(out / "summary.json"));
    EXPECT_EQ(summary["steps"], 300);
    EXPECT_EQ(summary["particles"], 10000);
    EXPECT_EQ(summary["seed"], 7);
    EXPECT_EQ(summary["parameters"]["view_tilt_deg"], 3.0);
    EXPECT_EQ(summary["parameters"]["illum_exponent"], 2.0);
    EXPECT_EQ(summary["parameters"]["velocity_span"], 100000.0);
    EXPECT_EQ(summary["parameters"]["velocity_scale"], 80000.0);
    EXPECT_EQ(summary["parameters"]["noise_amplitude"], 0.0);
    EXPECT_EQ(summary["particle_steps"], 3000000);
    const double mean = summary["mean_delay"];
    EXPECT_EQ(mean, summary["delay_sum"].get<double>() / 3000000.0);
    EXPECT_GT(mean, 100.0);
    EXPECT_LT(mean, 300.0);

    // The delay histogram holds every particle-step not reported outside its bins.
    const auto delay_lines = lines_of(read_file(out / "delay_hist.csv"));
    // 1002 lines are the header and 1001 bins, numbered 0 to 1000 in order.
    ASSERT_EQ(delay_lines.size(), 1002u);
    EXPECT_EQ(delay_lines[0], "bin,delay,count");
    double counted = 0.0, peak_count = 0.0;
    int peak_bin = 0;
    for (std::size_t i = 1; i < delay_lines.size(); ++i) {
        int bin = 0;
        double delay = 0.0, count = 0.0;
        ASSERT_EQ(std::sscanf(delay_lines[i].c_str(), "%d,%lf,%lf", &bin, &delay, &count), 3);
        EXPECT_EQ(bin, static_cast<int>(i) - 1);
        // Bin centres sit half a unit below the bin number: bin 0 at -0.5, bin 1000 at 999.5.
        EXPECT_EQ(delay, bin - 0.5);  // the bin's centre
        counted += count;
        // A strict comparison keeps the first of equal peaks, so the summary's peak must also be
        // the lowest bin among ties.
        if (count > peak_count) {
            peak_count = count;
            peak_bin = bin;
        }
    }
    // Counts are whole numbers well below 2^53, so their double sum is exact and must add up with
    // the overflow count to every particle-step, with nothing lost or counted twice.
    EXPECT_EQ(counted + summary["delay_outside_bins"].get<double>(), 3000000.0);
    EXPECT_EQ(summary["delay_hist_peak"]["bin"], peak_bin);
    EXPECT_EQ(summary["delay_hist_peak"]["count"], peak_count);

    // The line profile: 1001 bins with the velocity at each centre; its peak as summarised.
    const auto profile_lines = lines_of(read_file(out / "line_profile.csv"));
    ASSERT_EQ(profile_lines.size(), 1002u);
    EXPECT_EQ(profile_lines[0], "bin,velocity,weight");
    double total = 0.0, peak_weight = 0.0;
    for (std::size_t i = 1; i < profile_lines.size(); ++i) {
        int bin = 0;
        double velocity = 0.0, weight = 0.0;
        ASSERT_EQ(std::sscanf(profile_lines[i].c_str(), "%d,%lf,%lf", &bin, &velocity, &weight), 3);
        // Bin width is velocity_span / 1000, 100 at the default span: bin 0 is at -49950, bin 500
        // at 50, bin 1000 at 50050.
        EXPECT_EQ(velocity, (bin - 499.5) * 100.0);
        // The two lowest bins and the top bin must stay empty for this run.
        if (bin < 2 || bin > 999) {
            EXPECT_EQ(weight, 0.0) << bin;
        }
        total += weight;
        if (weight > peak_weight) {
            peak_weight = weight;
            peak_bin = bin;
        }
    }
    EXPECT_GT(total, 0.0);
    EXPECT_EQ(summary["line_profile_peak"]["bin"], peak_bin);
    // At 3 degrees the peak lies within a few thousand units of zero velocity.
    EXPECT_LT(std::abs(summary["line_profile_peak"]["velocity"].get<double>()), 3000.0);

    // The map: a full rectangle of cells whose weights add up to the profile's, in double.
    const auto map_lines = lines_of(read_file(out / "velocity_delay.csv"));
    ASSERT_GT(map_lines.size(), 100u);
    EXPECT_EQ(map_lines[0], "profile_bin,delay_bin,velocity,delay,weight");
    double map_total = 0.0;
    for (std::size_t i = 1; i < map_lines.size(); ++i) {
        int v = 0, d = 0;
        double velocity = 0.0, delay = 0.0, weight = 0.0;
        ASSERT_EQ(std::sscanf(map_lines[i].c_str(), "%d,%d,%lf,%lf,%lf", &v, &d, &velocity, &delay,
                              &weight),
                  5);
        // Each map cell names its bins by the same centres the profile and histogram use, so a
        // cell lines up with both.
        EXPECT_EQ(velocity, (v - 499.5) * 100.0);
        EXPECT_EQ(delay, d - 0.5);
        map_total += weight;
    }
    // The map is only required to agree with the profile's total within one percent of it.
    EXPECT_NEAR(map_total, total, 0.01 * total);
}

TEST_F(Observe, DrawsEmptyPlotsForARunTooShortToProfile) {
    // Zero steps gives no delays at all; one step gives delays but still no profile.
    for (const char* steps : {"0", "1"}) {
        const fs::path out = dir / steps;
        const RunResult r = run({"--seed", "4", "--steps", steps, "--observe", out.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char* name :
             {"line_profile.png", "delay_hist.png", "delay_response.png", "velocity_delay.png"}) {
            // Each picture must exist as a real PNG even with nothing to plot.
            EXPECT_GT(png_size(out / name).first, 0u) << steps << " " << name;
        }
        const auto summary = nlohmann::json::parse(read_file(out / "summary.json"));
        EXPECT_TRUE(summary["line_profile_peak"].is_null()) << steps;
        // The first step's delays count; before it there is no mean.
        EXPECT_EQ(summary["delay_hist_peak"].is_null(), std::string(steps) == "0");
        EXPECT_EQ(summary["mean_delay"].is_null(), std::string(steps) == "0");
        // No weight reached the map: no light-weighted moments.
        for (const char* key : {"centroid_lag", "median_lag", "velocity_centroid", "fwhm",
                                "sigma_line", "lag_interquartile_range"}) {
            EXPECT_TRUE(summary["echo"][key].is_null()) << steps << " " << key;
        }
        // The total weight is a number, 0, while every moment that divides by it is null.
        EXPECT_EQ(summary["echo"]["total_weight"], 0.0) << steps;
    }
}

TEST_F(Observe, WithoutGnuplotWritesTheDataAndSaysThePlotsWereSkipped) {
    const fs::path out = dir / "obs";
    // A PATH naming no real folder means gnuplot cannot be found; the run still succeeds, with
    // exactly one warning line.
    const RunResult r =
        run({"--seed", "3", "--steps", "5", "--observe", out.string()}, {"PATH=/nonexistent"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("gnuplot not found"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    for (const char* name :
         {"line_profile.csv", "delay_hist.csv", "velocity_delay.csv", "summary.json", "plots.gp"}) {
        EXPECT_TRUE(fs::exists(out / name)) << name;
    }
    // No pictures are drawn, yet the data files are written.
    for (const char* name :
         {"line_profile.png", "delay_hist.png", "delay_response.png", "velocity_delay.png"}) {
        EXPECT_FALSE(fs::exists(out / name)) << name;
    }
}

TEST_F(Observe, AFailingGnuplotIsAnErrorAndLeavesNothingOfTheRun) {
    const fs::path out = dir / "obs";
    ASSERT_EQ(run({"--seed", "1", "--steps", "3", "--observe", out.string()}).status, 0);
    fs::create_directories(dir / "bin");
    {
        std::ofstream fake(dir / "bin" / "gnuplot");
        fake << "#!/bin/sh\necho 'first line'\necho '\"plots.gp\" line 9: boom' >&2\nexit 1\n";
    }
    fs::permissions(dir / "bin" / "gnuplot", fs::perms::owner_all);
    const Snapshot old = snapshot(dir);
    // Into the earlier run's folder, and into a new one: neither the data nor the pictures of
    // the failed run are put in place.
    for (const fs::path& folder : {out, dir / "new"}) {
        const RunResult r = run({"--seed", "3", "--steps", "5", "--observe", folder.string()},
                                {"PATH=" + (dir / "bin").string()});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("gnuplot failed"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("exit status 1"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("boom"), std::string::npos) << r.err;
        EXPECT_EQ(changed(old, snapshot(dir)), "") << folder;
    }
}

// The gnuplot found on PATH, or an empty string.
std::string real_gnuplot() {
    // command -v prints the path and a newline, or nothing when gnuplot is missing, and substr up
    // to npos then yields the empty string tests skip on.
    const std::string found =
        discsim::testing::run_program("/bin/sh", {"-c", "command -v gnuplot"}).out;
    return found.substr(0, found.find('\n'));
}

// A stand-in for gnuplot in folder/bin: `script`, a shell script, with $REAL the real gnuplot.
void stand_in(const fs::path& folder, const std::string& real, const std::string& script) {
    // The script follows the REAL line as given, with no newline added, so each script ends its
    // own last line.
    fs::create_directories(folder / "bin");
    std::ofstream(folder / "bin" / "gnuplot") << "#!/bin/sh\nREAL=" << real << "\n" << script;
    fs::permissions(folder / "bin" / "gnuplot", fs::perms::owner_all);
}

TEST_F(Observe, GnuplotsStartBeforeTheRunAndDrawOnceTheDataAreWritten) {
    const std::string real = real_gnuplot();
    if (real.empty()) GTEST_SKIP() << "no gnuplot";
    // Each gnuplot as the run starts it: the size of the FITS file it reads the map from noted,
    // then the real one.
    stand_in(dir, real,
             "wc -c < echo.fits >> " + (dir / "at_start").string() + "\nexec $REAL \"$@\"\n");
    const RunResult r = run("--seed 1 --steps 300 --observe obs",
                            {"PATH=" + (dir / "bin").string() + ":/usr/bin:/bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Both started while the file was still empty; the map was drawn from the file as written.
    EXPECT_EQ(read_file(dir / "at_start"), "0\n0\n");
    EXPECT_GT(fs::file_size(dir / "obs" / "echo.fits"), 10000u);
    EXPECT_EQ(png_size(dir / "obs" / "velocity_delay.png"),
              (std::pair<unsigned, unsigned>{960, 760}));
}

TEST_F(Observe, TwoGnuplotsDrawAPartOfThePicturesEach) {
    const std::string real = real_gnuplot();
    if (real.empty()) GTEST_SKIP() << "no gnuplot";
    // What each gnuplot is told, kept beside the run's folder, then done.
    stand_in(dir, real, "tee " + (dir / "told.").string() + "$$ | $REAL \"$@\"\n");
    const RunResult r = run("--seed 1 --steps 300 --observe obs",
                            {"PATH=" + (dir / "bin").string() + ":/usr/bin:/bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> told;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with("told."))
            told.push_back(read_file(entry.path()));
    }
    // Directory order and process ids are arbitrary; sorted, the part 1 input comes first.
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (std::vector<std::string>{
                        "part = 1\nload \"plots.gp\"\nif (GPVAL_ERRNO != 0) exit status 1\n",
                        "part = 2\nload \"plots.gp\"\nif (GPVAL_ERRNO != 0) exit status 1\n"}));
    // Sizes in the order of the names below.
    const std::pair<unsigned, unsigned> sizes[] = {{960, 640}, {960, 640}, {1440, 640}, {960, 760}};
    const char* names[] = {"line_profile.png", "delay_hist.png", "delay_response.png",
                           "velocity_delay.png"};
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(png_size(dir / "obs" / names[i]), sizes[i]) << names[i];

    // gnuplot plots.gp in the folder, without a part, draws the very same pictures again.
    const RunResult again = discsim::testing::run_program(
        "/bin/sh", {"-c", "cd " + (dir / "obs").string() + " && " + real +
                              " -e 'suffix = \".again\"' plots.gp"});
    ASSERT_EQ(again.status, 0) << again.err;
    for (const char* name : names) {
        EXPECT_TRUE(read_file(dir / "obs" / name) ==
                    read_file(dir / "obs" / (std::string(name) + ".again")))
            << name;
    }
}

TEST_F(Observe, EitherGnuplotFailingFailsTheRunAndLeavesNothingOfIt) {
    const std::string real = real_gnuplot();
    if (real.empty()) GTEST_SKIP() << "no gnuplot";
    // Each pass fails one of the two parts, so a failure of either gnuplot alone must fail the
    // run.
    for (const char* part : {"1", "2"}) {
        SCOPED_TRACE(part);
        // The gnuplot told this part fails; the other draws its part.
        stand_in(dir, real,
                 std::string("told=$(cat)\ncase $told in *'part = ") + part +
                     "'*) echo '\"plots.gp\" line 9: boom' >&2; exit 1;; esac\n"
                     "printf '%s\\n' \"$told\" | exec $REAL \"$@\"\n");
        const Snapshot old = snapshot(dir);
        const RunResult r = run("--seed 3 --steps 5 --observe obs",
                                {"PATH=" + (dir / "bin").string() + ":/usr/bin:/bin"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The message names the folder, the exit status and gnuplot's own error line.
        EXPECT_NE(r.err.find("gnuplot failed drawing the plots in obs (exit status 1): "
                             "\"plots.gp\" line 9: boom"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(changed(old, snapshot(dir)), "");
    }
}

TEST_F(Observe, ReportsTheClockSeedSoTheRunCanBeRepeated) {
    // No --seed, so the tool seeds from the clock and must report that seed.
    const RunResult clocked = run({"--steps", "20", "--observe", (dir / "a").string()});
    ASSERT_EQ(clocked.status, 0);
    auto first = nlohmann::json::parse(read_file(dir / "a" / "summary.json"));
    // The summary's seed is read back as the unsigned 32-bit value the next run passes as --seed.
    const std::uint32_t seed = first["seed"];
    // One line on stderr names the seed.
    EXPECT_EQ(clocked.err, "discsim-headless: seeded from the clock: seed " + std::to_string(seed) +
                               " (--seed " + std::to_string(seed) + " repeats this run)\n");
    const RunResult seeded =
        run({"--seed", std::to_string(seed), "--steps", "20", "--observe", (dir / "b").string()});
    ASSERT_EQ(seeded.status, 0);
    EXPECT_EQ(seeded.err, "");
    // The data files and plots.gp must match byte for byte between the clock-seeded run and its
    // repeat.
    for (const char* name : {"line_profile.csv", "delay_hist.csv", "velocity_delay.csv", "plots.gp",
                             "delay_response.csv", "velocity_response.csv"}) {
        EXPECT_EQ(read_file(dir / "a" / name), read_file(dir / "b" / name)) << name;
    }
    // The summaries differ in their command lines alone.
    auto second = nlohmann::json::parse(read_file(dir / "b" / "summary.json"));
    // Only the second run's command line carries --seed, so the two differ there and must be equal
    // once it is removed.
    EXPECT_NE(first["command_line"], second["command_line"]);
    first.erase("command_line");
    second.erase("command_line");
    EXPECT_EQ(first, second);
}

TEST_F(Observe, SettingsOfTheObserverReachTheSummary) {
    const RunResult r =
        run("--seed 5 --steps 10 --set view_tilt_deg=60 --set illum_exponent=1 "
            "--set noise_amplitude=0.5 --set velocity_span=20000 --observe " +
            (dir / "o").string());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto summary = nlohmann::json::parse(read_file(dir / "o" / "summary.json"));
    EXPECT_EQ(summary["parameters"]["view_tilt_deg"], 60.0);
    EXPECT_EQ(summary["parameters"]["illum_exponent"], 1.0);
    EXPECT_EQ(summary["parameters"]["noise_amplitude"], 0.5);
    EXPECT_EQ(summary["parameters"]["velocity_span"], 20000.0);
    const auto lines = lines_of(read_file(dir / "o" / "line_profile.csv"));
    ASSERT_EQ(lines.size(), 1002u);
    // With velocity_span 20000 each bin spans 20 units: bin 0 is at (0 - 499.5) x 20 = -9990 and
    // carries no weight.
    EXPECT_EQ(lines[1], "0,-9990,0");  // bins of 20 units
}

TEST_F(Observe, BadObserverValuesAreRefused) {
    // Each case's words follow the base arguments, and the text paired with them is what the
    // refusal must mention.
    expect_refused(dir, {"--steps", "10000000000"},
                   {
                       {words("--set velocity_span=abc --observe out"), "velocity_span"},
                       {words("--set velocity_span=0 --observe out"), "velocity_span"},
                       {words("--set illum_exponent=inf --observe out"), "illum_exponent"},
                       {words("--set illum_exponent=-1e30 --observe out"), "illum_exponent"},
                       {words("--set illum_exponent=10.5 --observe out"), "illum_exponent"},
                       {words("--set noise_amplitude=1"), "needs an observed run (--observe"},
                       {words("--observe"), "--observe"},  // no folder: only for --bench
                   });
}

TEST_F(Observe, BadPlotRangesAreRefused) {
    // Ranges take LO,HI with LO strictly below HI, both finite, and only with --observe.
    expect_refused(dir, {"--steps", "10000000000"},
                   {
                       {words("--plot-velocity-range 5,1 --observe out"), "--plot-velocity-range"},
                       {words("--plot-velocity-range 1,1 --observe out"), "LO below HI"},
                       {words("--plot-delay-range 10 --observe out"), "--plot-delay-range"},
                       {words("--plot-delay-range 0,inf --observe out"), "finite"},
                       {words("--plot-delay-range 0,x --observe out"), "'0,x'"},
                       {words("--plot-delay-range 0,100"), "--observe"},  // observed runs only
                   });
}

TEST_F(Observe, AFailedRunLeavesTheWholeOldSet) {
    const fs::path out = dir / "obs";
    ASSERT_EQ(run({"--seed", "1", "--steps", "3", "--observe", out.string()}).status, 0);
    // The snapshot of the set counts its twelve files.
    ASSERT_EQ(snapshot(out).size(), 12u);  // eight data files, four pictures
    const Snapshot old = snapshot(dir);
    // Thirteen entries are the obs folder itself and its twelve files, so the snapshot of dir also
    // lists folders.
    ASSERT_EQ(old.size(), 13u);  // obs and its files alone
    // The map (about 1 MB) exceeds a file size limit of 256,000 bytes that the other files are
    // within: the write fails ("File too large") with the limit's signal ignored, and the signal
    // ends the run without it. Either way the folder keeps every old file and gains nothing.
    for (const bool ignore : {true, false}) {
        RunOptions options;
        options.folder = dir;
        options.file_size_limit = 256000;
        options.ignore_file_size_signal = ignore;
        const RunResult r = discsim::testing::run_tool(
            {"--seed", "2", "--steps", "3", "--set", "view_tilt_deg=40", "--observe", out.string()},
            options);
        EXPECT_NE(r.status, 0) << ignore;
        if (ignore) {
            EXPECT_NE(r.err.find("velocity_delay.csv: File too large"), std::string::npos) << r.err;
        }
        EXPECT_EQ(changed(old, snapshot(dir)), "") << ignore;
    }
}

TEST_F(Observe, WithoutGnuplotTheOldPicturesGoWithTheOldData) {
    const fs::path out = dir / "obs";
    ASSERT_EQ(run({"--seed", "1", "--steps", "3", "--observe", out.string()}).status, 0);
    // Snapshot of the folder alone, to compare file by file with the new run's output.
    const Snapshot old = snapshot(out);
    const RunResult r =
        run({"--seed", "2", "--steps", "3", "--observe", out.string()}, {"PATH=/nonexistent"});
    EXPECT_EQ(r.status, 0) << r.err;
    const Snapshot now = snapshot(out);
    std::vector<std::string> names;
    // Every name left must also be in the old set, or at() throws, and its bytes must differ from
    // the old file's.
    for (const auto& [name, bytes] : now) {
        names.push_back(name);
        EXPECT_NE(bytes, old.at(name)) << name;  // every file is of the new run
    }
    // The names come out in sorted order and no PNG is among them: the old pictures are removed
    // along with the old data.
    EXPECT_EQ(names, (std::vector<std::string>{"delay_hist.csv", "delay_response.csv", "echo.fits",
                                               "line_profile.csv", "plots.gp", "summary.json",
                                               "velocity_delay.csv", "velocity_response.csv"}));
}

}  // namespace
