// The ICCF: coefficients worked by hand, and the lags it must find in series whose lag is known.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "campaign/campaign.h"
#include "campaign/damped_random_walk.h"
#include "campaign/iccf.h"

namespace discsim {
namespace {

double r_at(const IccfResult& result, double lag) {
    for (std::size_t i = 0; i < result.lags.size(); ++i)
        if (std::abs(result.lags[i] - lag) < 1e-12) return result.r[i];
    ADD_FAILURE() << "no trial lag " << lag;
    return 0.0;
}

TEST(Iccf, CoefficientsWorkedByHand) {
    // Lag 1: both sides pair (1, 1), (3, 4), (2, 3): deviations (-1, 1, 0) and (-5/3, 4/3, 1/3),
    // r = 3 / √(2 · 42/9). Lag 0.5: series 2 read halfway, (1.5, 2.5, 3.5) against (1, 3, 2),
    // r = 1 / √(2 · 2); the other side gives 0.5 as well.
    const LightCurve one{{0, 1, 2, 3}, {1, 3, 2, 5}, {}};
    const LightCurve two{{0, 1, 2, 3}, {2, 1, 4, 3}, {}};
    const IccfResult result = cross_correlate(one, two, {-1.0, 1.0, 0.5, 0.8});
    EXPECT_EQ(result.lags, (std::vector<double>{-1.0, -0.5, 0.0, 0.5, 1.0}));
    EXPECT_NEAR(r_at(result, 1.0), 3.0 / std::sqrt(2.0 * 42.0 / 9.0), 1e-14);
    EXPECT_NEAR(r_at(result, 0.5), 0.5, 1e-14);
}

TEST(Iccf, ASideWithTooFewPairsIsLeftOut) {
    // Series 2 spans 2.5 to 4: at lag 0 only t1 = 3 and 4 land in it (2 pairs), so r is the
    // other side's alone: series 2 (1, 2, 2, 0) against series 1 read at its times
    // (1, 2, 1.5, 1): deviations (-1/4, 3/4, 3/4, -5/4) and (-3/8, 5/8, 1/8, -3/8),
    // r = 1.125 / √(2.75 · 0.6875) = 9/11.
    const LightCurve one{{0, 1, 2, 3, 4, 5}, {0, 1, 0, 2, 1, 3}, {}};
    const LightCurve two{{2.5, 3, 3.5, 4}, {1, 2, 2, 0}, {}};
    const IccfResult result = cross_correlate(one, two, {-0.5, 0.5, 0.5, 0.8});
    EXPECT_NEAR(r_at(result, 0.0), 9.0 / 11.0, 1e-14);
}

// A walk plus a 50-day wave, every day for 400 days: aperiodic, so one lag fits best.
LightCurve wavy_walk() {
    LightCurve c = draw_damped_random_walk(regular_epochs(0.0, 400.0, 1.0), {60.0, 0.4, 0.0, 11});
    for (std::size_t i = 0; i < c.times.size(); ++i)
        c.fluxes[i] += std::sin(2.0 * std::numbers::pi * c.times[i] / 50.0);
    return c;
}

TEST(Iccf, ASeriesAgainstItselfShiftedBySevenDays) {
    const LightCurve one = wavy_walk();
    LightCurve two = one;
    for (double& t : two.times)
        t += 7.0;
    // Lags -20 to 70 by 0.5: the wave's next crest, 57, is in range too, but apart from the run
    // around 7.
    const IccfResult result = cross_correlate(one, two, {-20.0, 70.0, 0.5, 0.8});
    EXPECT_EQ(result.peak_lag, 7.0);
    EXPECT_DOUBLE_EQ(result.r_max, 1.0);
    EXPECT_NEAR(result.centroid_lag, 7.0, 0.5);
    // The other way round, the lag is negative.
    const IccfResult back = cross_correlate(two, one, {-70.0, 20.0, 0.5, 0.8});
    EXPECT_EQ(back.peak_lag, -7.0);
    EXPECT_NEAR(back.centroid_lag, -7.0, 0.5);
    // A threshold of 1 keeps the peak alone.
    EXPECT_EQ(cross_correlate(one, two, {-20.0, 70.0, 0.5, 1.0}).centroid_lag, 7.0);
}

// A well-sampled campaign of the line that psi makes of a long walk: the ICCF centroid.
double campaign_centroid(const TransferFunction& psi, double lag_step) {
    const LightCurve model =
        draw_damped_random_walk(regular_epochs(0.0, 2200.0, 0.5), {150.0, 1.0, 10.0, 3});
    CampaignPlan plan;
    plan.continuum = {regular_epochs(100.0, 2100.0, 1.0), 200.0};
    plan.line = plan.continuum;
    plan.seed = 8;
    const ObservedCampaign observed = observe_campaign(model, psi, plan);
    return cross_correlate(observed.continuum, observed.line, {-60.0, 80.0, lag_step, 0.8})
        .centroid_lag;
}

TEST(Iccf, ADeltaTransferFunctionsLagIsFound) {
    // All weight at 12.5 days (bin 25 of half-day bins).
    std::vector<double> weights(26, 0.0);
    weights[25] = 1.0;
    EXPECT_NEAR(campaign_centroid({0.0, 0.5, weights}, 0.5), 12.5, 0.5);
}

TEST(Iccf, ATopHatsCentroidIsItsMiddle) {
    // Ψ flat from 10 to 30 days: centroid 20.
    const TransferFunction top_hat{10.25, 0.5, std::vector<double>(40, 1.0)};
    EXPECT_NEAR(campaign_centroid(top_hat, 0.5), 20.0, 0.05 * 20.0);
}

}  // namespace
}  // namespace discsim
