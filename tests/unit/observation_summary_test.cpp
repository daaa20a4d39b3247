// The observer's exports from hand-filled histograms: peaks and their ties, the map's extent, the
// summary's values and nulls.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "io/observation_exports.h"
#include "io/observation_plots.h"
#include "support/files.h"

namespace discsim {
namespace {

// An observation of three particles with nothing recorded yet.
std::unique_ptr<Observation> empty_observation() {
    // Shipped disc and observer parameters for three particles; the empty cases below show that a
    // fresh observation reports no peak and no map extent, so every result comes only from what a
    // test writes in.
    return std::make_unique<Observation>(DiscParameters{}, ObservationParameters{}, 3);
}

using testing::written;

TEST(HistogramPeaks, TheFirstOfTiedBinsWinsAndAllZeroGivesNone) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, double>> bins;  // bin, value
        // Bin 0 is never reported as a peak, so a peak_bin of 0 can safely mark a case that
        // expects none.
        int peak_bin;                              // 0: no peak
        double peak_value;
    };
    const Case cases[] = {
        {"nothing recorded", {}, 0, 0.0},
        {"one bin", {{17, 2.5}}, 17, 2.5},
        {"a tie: the lower bin", {{40, 3.0}, {12, 3.0}, {900, 3.0}}, 12, 3.0},
        {"a larger later bin wins", {{12, 3.0}, {900, 3.5}}, 900, 3.5},
        {"the last bin counts", {{1000, 1.0}}, 1000, 1.0},
        {"bin 0 never does", {{0, 9.0}, {5, 1.0}}, 5, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = empty_observation();
        for (const auto& [bin, value] : c.bins) {
            // The same values go into both histograms, so one table checks delay_hist_peak and
            // line_profile_peak alike; line_profile holds floats, and every value here is exact as
            // a float, so the peak values still compare equal.
            o->delay_hist[static_cast<std::size_t>(bin)] = value;
            o->line_profile[static_cast<std::size_t>(bin)] = static_cast<float>(value);
        }
        // Each peak is optional; the two asserts together check both that it is present and where
        // it lies.
        for (const auto& peak : {delay_hist_peak(*o), line_profile_peak(*o)}) {
            ASSERT_EQ(peak.has_value(), c.peak_bin != 0);
            if (!peak) continue;
            EXPECT_EQ(peak->bin, c.peak_bin);
            EXPECT_EQ(peak->value, c.peak_value);
        }
    }
}

TEST(VelocityDelayExtent, IsTheSmallestRectangleHoldingEveryNonZeroCell) {
    struct Cell {
        int delay_bin, profile_bin;
    };
    struct Case {
        const char* name;
        std::vector<Cell> cells;
        std::optional<MapExtent> extent;
    };
    // Each extent reads first delay, last delay, first profile, last profile. The cells (10,500),
    // (20,400) and (30,600) give delays 10 to 30 and profiles 400 to 600, so the profile bounds
    // are taken over every row, not just the first or last.
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"one cell", {{300, 500}}, MapExtent{300, 300, 500, 500}},
        {"the widest velocity on a later delay row",
         {{10, 500}, {20, 400}, {30, 600}},
         MapExtent{10, 30, 400, 600}},
        {"the narrowest delay row last", {{5, 2}, {999, 999}, {6, 3}}, MapExtent{5, 999, 2, 999}},
        {"a late row between early bounds",
         {{1, 700}, {2, 100}, {3, 400}},
         MapExtent{1, 3, 100, 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = empty_observation();
        for (const Cell& cell : c.cells)
            o->map_cell(cell.delay_bin, cell.profile_bin) = 0.25;
        const auto e = velocity_delay_extent(*o);
        ASSERT_EQ(e.has_value(), c.extent.has_value());
        if (!e) continue;
        EXPECT_EQ(e->first_delay_bin, c.extent->first_delay_bin);
        EXPECT_EQ(e->last_delay_bin, c.extent->last_delay_bin);
        EXPECT_EQ(e->first_profile_bin, c.extent->first_profile_bin);
        EXPECT_EQ(e->last_profile_bin, c.extent->last_profile_bin);
    }
}

// The extent is delay bins 7 to 8 by profile bins 500 to 501, so the two cells left unset are
// still written, with weight 0. Rows go by delay bin, with the profile bin changing fastest.
TEST(VelocityDelayCsv, HoldsEveryCellOfTheExtentDelayRowsInOrder) {
    auto o = empty_observation();
    o->map_cell(7, 501) = 0.5;
    o->map_cell(8, 500) = 0.25;
    // written runs the writer on a stream and returns the text it put there, which the test
    // compares whole.
    const std::string csv = written([&](std::FILE* f) { return write_velocity_delay_csv(f, *o); });
    // Bins 500 and 501 are centred on 50 and 150 (bins of 100 from -50000); delay bin 7 covers
    // [6, 7), centred on 6.5.
    EXPECT_EQ(csv,
              "profile_bin,delay_bin,velocity,delay,weight\n"
              "500,7,50,6.5,0\n"
              "501,7,150,6.5,0.5\n"
              "500,8,50,7.5,0.25\n"
              "501,8,150,7.5,0\n");
}

TEST(Summary, WritesIntegersAsIntegersAndNamesTheChangedParameters) {
    RunRecord run;
    run.params.centre_x = 600;
    run.params.r_min = 80.0f;
    ObservationParameters observer;
    observer.noise_amplitude = 0.5f;
    run.observation = observer;
    // The observation is built from the same parameters that the run record carries, so the
    // summary sees one consistent set.
    const Observation o(run.params, observer, 3);
    // ordered_json keeps the key order the writer used, which the changed_parameters dump below
    // compares as a string.
    const auto summary = nlohmann::ordered_json::parse(
        written([&](std::FILE* f) { return write_summary_json(f, run, o, echo_products(o)); }));
    const auto& parameters = summary["parameters"];
    // centre_x dumps with no decimal point, while float fields such as r_min and kepler_k keep
    // ".0" even when their value is whole.
    EXPECT_EQ(parameters["centre_x"].dump(), "600");
    EXPECT_EQ(parameters["centre_y"].dump(), "384");  // shipped
    EXPECT_EQ(parameters["r_min"].dump(), "80.0");
    EXPECT_EQ(parameters["kepler_k"].dump(), "30.0");  // shipped, a float all the same
    EXPECT_EQ(parameters["noise_amplitude"].dump(), "0.5");
    // Only those set, model parameters first, each as in the full list.
    EXPECT_EQ(summary["changed_parameters"].dump(),
              R"({"r_min":80.0,"centre_x":600,"noise_amplitude":0.5})");
}

TEST(Summary, WritesAParameterAsTheShortestDecimalOfItsFloat) {
    // Floats from 2^21 to 2^22 lie a quarter apart: 2097152.25 is one, and 2097152.2 already
    // reads back to it (2097152.0 and 2097152.5 lie further off), so that is what is written.
    RunRecord run;
    run.params.r_max = 2097152.25f;
    const Observation o(run.params, ObservationParameters{}, 3);
    const auto summary = nlohmann::json::parse(
        written([&](std::FILE* f) { return write_summary_json(f, run, o, echo_products(o)); }));
    EXPECT_EQ(summary["parameters"]["r_max"].dump(), "2097152.2");
    // The shortest decimal reads back to the very same float, so writing it loses nothing.
    EXPECT_EQ(static_cast<float>(summary["parameters"]["r_max"].get<double>()), 2097152.25f);
}

TEST(Summary, GivesThePeaksAndNullsWhereNothingWasRecorded) {
    auto o = empty_observation();
    RunRecord run;
    run.steps = 0;
    // 3000000000 does not fit in 32 signed bits, so this checks that the seed is written unsigned.
    run.seed = 3000000000u;
    run.params.drift_rate = 0.01f;
    const auto none = nlohmann::json::parse(
        written([&](std::FILE* f) { return write_summary_json(f, run, *o, echo_products(*o)); }));
    EXPECT_EQ(none["seed"], 3000000000u);
    EXPECT_EQ(none["particle_steps"], 0);
    // With no steps and nothing in any histogram, the mean and both peaks are written as null, not
    // as 0.
    EXPECT_TRUE(none["mean_delay"].is_null());
    EXPECT_TRUE(none["line_profile_peak"].is_null());
    EXPECT_TRUE(none["delay_hist_peak"].is_null());
    EXPECT_EQ(none["parameters"]["drift_rate"].dump(), "0.01");  // as typed, not 0.00999999977

    // Bins 160 and 300 tie at 4.0; the lower bin, 160, is the one the summary must report.
    o->delay_hist[160] = 4.0;
    o->delay_hist[300] = 4.0;
    o->line_profile[480] = 2.0f;
    // The sum, count and mean are set to agree with each other: 12 / 8 = 1.5.
    o->delay_sum = 12.0;
    o->delay_count = 8;
    o->mean_delay = 1.5;
    const auto some = nlohmann::json::parse(
        written([&](std::FILE* f) { return write_summary_json(f, run, *o, echo_products(*o)); }));
    EXPECT_EQ(some["mean_delay"], 1.5);
    EXPECT_EQ(some["delay_hist_peak"]["bin"], 160);
    EXPECT_EQ(some["delay_hist_peak"]["delay"], 159.5);  // bin 160 covers [159, 160)
    EXPECT_EQ(some["delay_hist_peak"]["count"], 4.0);
    EXPECT_EQ(some["line_profile_peak"]["bin"], 480);
    // Profile bin 480 lies 19.5 bins below the centre at 499.5, and each bin is 100 wide: (480 -
    // 499.5) * 100 = -1950.
    EXPECT_EQ(some["line_profile_peak"]["velocity"], -1950.0);  // (480 - 499.5) * 100
}

TEST(PlotScript, CaptionsTheStepsAndSaysWhenNothingReachedABin) {
    auto o = empty_observation();
    RunRecord run;
    run.steps = 1;
    run.particles = 3;
    // One step checks the singular "step" in the caption; the run with two steps below checks the
    // plural.
    const std::string one =
        gnuplot_script(run, *o, echo_products(*o), PlotRanges{}, FitsMapPlace{});
    EXPECT_NE(one.find("1 step, 3 particles"), std::string::npos) << one;
    EXPECT_NE(one.find("no particle-step reached a delay bin"), std::string::npos);
    EXPECT_NE(one.find("no particle-step reached the map"), std::string::npos);

    run.steps = 2;
    // One delay bin and a non-zero delay_count are enough to drop the delay caption; the map stays
    // empty, and its caption is not checked a second time.
    o->delay_hist[101] = 1.0;
    o->delay_count = 3;
    o->mean_delay = 150.0;
    const std::string two =
        gnuplot_script(run, *o, echo_products(*o), PlotRanges{}, FitsMapPlace{});
    EXPECT_NE(two.find("2 steps, 3 particles"), std::string::npos);
    EXPECT_EQ(two.find("no particle-step reached a delay bin"), std::string::npos);
}

}  // namespace
}  // namespace discsim
