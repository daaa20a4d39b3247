// Campaigns: their epochs, and the noise they add at the asked signal-to-noise ratio.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "campaign/campaign.h"
#include "campaign/damped_random_walk.h"

namespace discsim {
namespace {

TEST(CampaignEpochs, RegularSeasonalAndListed) {
    EXPECT_EQ(regular_epochs(0.0, 1.0, 0.25), (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
    EXPECT_EQ(regular_epochs(10.0, 10.9, 0.5), (std::vector<double>{10.0, 10.5}));
    // A tenth of a day forty times is four days, though 0.1 · 40 rounds above 4.
    EXPECT_EQ(regular_epochs(0.0, 4.0, 0.1).size(), 41u);
    // Seasons of 5 days every 8 (3-day gaps), epochs every 2 days from each season's start:
    // 0, 2, 4 | 8, 10, 12 | 16, 18, 20, the last cut by the end.
    EXPECT_EQ(seasonal_epochs(0.0, 20.0, 2.0, 5.0, 3.0),
              (std::vector<double>{0, 2, 4, 8, 10, 12, 16, 18, 20}));
    // An epoch exactly a season's length after its start belongs to the gap.
    EXPECT_EQ(seasonal_epochs(100.0, 130.0, 1.0, 2.0, 10.0),
              (std::vector<double>{100, 101, 112, 113, 124, 125}));
    EXPECT_EQ(listed_epochs(std::vector<double>{1.0, 2.5, 7.0}, "epochs"),
              (std::vector<double>{1.0, 2.5, 7.0}));
}

// The mean and standard deviation of (observed - model) / error.
struct Residuals {
    double mean = 0.0, spread = 0.0;
};
Residuals residuals(const LightCurve& observed, const std::vector<double>& model) {
    double sum = 0.0, sum2 = 0.0;
    const auto n = static_cast<double>(model.size());
    for (std::size_t i = 0; i < model.size(); ++i) {
        const double z = (observed.fluxes[i] - model[i]) / observed.errors[i];
        sum += z;
        sum2 += z * z;
    }
    return {sum / n, std::sqrt(sum2 / n - (sum / n) * (sum / n))};
}

TEST(CampaignNoise, ErrorsAreTheMeanFluxOverTheSignalToNoise) {
    // A straight-line model from 5 to 15 over days 0..100: mean 10 at the epochs 0..100, so at
    // S/N 20 every error is 0.5.
    const LightCurve model{{0.0, 100.0}, {5.0, 15.0}, {}};
    const std::vector<double> epochs = regular_epochs(0.0, 100.0, 0.01);
    const LightCurve observed = observe_series(model, {epochs, 20.0}, 4, "continuum");
    EXPECT_EQ(observed.times, epochs);
    EXPECT_EQ(observed.errors, std::vector<double>(epochs.size(), 0.5));
    std::vector<double> truth;
    for (const double t : epochs)
        truth.push_back(5.0 + 0.1 * t);
    const Residuals r = residuals(observed, truth);
    EXPECT_NEAR(r.mean, 0.0, 0.03);
    EXPECT_NEAR(r.spread, 1.0, 0.03);
    EXPECT_EQ(observed.fluxes, observe_series(model, {epochs, 20.0}, 4, "continuum").fluxes);
    EXPECT_NE(observed.fluxes, observe_series(model, {epochs, 20.0}, 5, "continuum").fluxes);
}

TEST(CampaignNoise, TheLineIsTheEchoSampledAtItsOwnEpochs) {
    // A delta at 3 days: the line at t is the continuum at t - 3 (the walk on a 1-day grid), so
    // at integer epochs it is the walk's own sample three days earlier.
    const LightCurve model =
        draw_damped_random_walk(regular_epochs(0.0, 300.0, 1.0), {50.0, 1.0, 20.0, 2});
    CampaignPlan plan;
    plan.continuum = {regular_epochs(0.0, 300.0, 3.0), 50.0};
    plan.line = {regular_epochs(3.0, 300.0, 1.0), 1e6};
    plan.seed = 12;
    const ObservedCampaign c = observe_campaign(model, {3.0, 1.0, {1.0}}, plan);
    ASSERT_EQ(c.line.times, plan.line.epochs);
    for (std::size_t i = 0; i < c.line.times.size(); ++i)
        EXPECT_NEAR(c.line.fluxes[i], model.fluxes[i], 1e-3) << c.line.times[i];
    EXPECT_EQ(c.continuum.times, plan.continuum.epochs);
    std::vector<double> continuum_truth;
    for (std::size_t i = 0; i < model.times.size(); i += 3)
        continuum_truth.push_back(model.fluxes[i]);
    const Residuals r = residuals(c.continuum, continuum_truth);
    EXPECT_NEAR(r.mean, 0.0, 0.25);
    EXPECT_NEAR(r.spread, 1.0, 0.15);
    // The line's noise is its own stream, not the continuum's again.
    const double first_line_deviate = (c.line.fluxes[0] - model.fluxes[0]) / c.line.errors[0];
    const double first_continuum_deviate =
        (c.continuum.fluxes[0] - model.fluxes[0]) / c.continuum.errors[0];
    EXPECT_GT(std::abs(first_line_deviate - first_continuum_deviate), 1e-6);
}

}  // namespace
}  // namespace discsim
