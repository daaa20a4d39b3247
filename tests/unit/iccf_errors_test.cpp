// FR/RSS errors: reproducible, narrower for better data, and covering the true lag in most mock
// campaigns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "campaign/campaign.h"
#include "campaign/damped_random_walk.h"
#include "campaign/iccf_errors.h"

namespace discsim {
namespace {

// The four values sort to 1, 2, 3, 4; the 50th percentile sits at rank 3 · 0.5 = 1.5, halfway
// between 2 and 3, giving 2.5, while 0 and 100 give the ends.
TEST(Percentile, InterpolatesBetweenTheSortedValues) {
    const std::vector<double> values{4.0, 1.0, 3.0, 2.0};
    EXPECT_DOUBLE_EQ(percentile(values, 50.0), 2.5);
    EXPECT_DOUBLE_EQ(percentile(values, 0.0), 1.0);
    EXPECT_DOUBLE_EQ(percentile(values, 100.0), 4.0);
    // Position 3 · 0.1587 = 0.4761 past the first value.
    EXPECT_DOUBLE_EQ(percentile(values, 15.87), 1.4761);
    // With one value the rank is 0 at any percentile, so the result is that value.
    EXPECT_DOUBLE_EQ(percentile(std::vector<double>{7.0}, 84.13), 7.0);
}

// A campaign of `epochs` epochs every 2 days observing a walk and its echo through a top-hat
// from 5 to 15 days (centroid 10), at the given S/N, its noise from `seed`.
ObservedCampaign mock_campaign(std::uint64_t seed, double snr, double epochs = 100) {
    // The model runs from day 0 on a half-day grid to 60 days past the last epoch's day, so the
    // first epoch at day 40 already has the 15 days of history the top-hat reaches back; with 100
    // epochs, the epochs run from 40 to 238 and the model to 260.
    const LightCurve model = draw_damped_random_walk(regular_epochs(0.0, 2.0 * epochs + 60.0, 0.5),
                                                     {80.0, 1.0, 10.0, seed});
    // Bin k lies at 5.25 + 0.5k days, so the 20 equal bins span 5 to 15 days.
    const TransferFunction top_hat{5.25, 0.5, std::vector<double>(20, 1.0)};
    CampaignPlan plan;
    plan.continuum = {regular_epochs(40.0, 40.0 + 2.0 * (epochs - 1), 2.0), snr};
    // The line is observed at the same epochs and S/N as the continuum.
    plan.line = plan.continuum;
    plan.seed = seed;
    return observe_campaign(model, top_hat, plan);
}

// Trial lags from -30 to 40 days in half-day steps, with centroid threshold 0.8; the true centroid
// of 10 lies well inside the range.
const IccfSettings lags{-30.0, 40.0, 0.5, 0.8};

TEST(FrRss, ASeedGivesOneResult) {
    const ObservedCampaign c = mock_campaign(4, 30.0);
    // Number of realisations, then seed, then the two perturbations, random subsets and flux
    // randomisation, as the tests below switch them off.
    const FrRssSettings settings{200, 77, true, true};
    const FrRssResult a = iccf_errors(c.continuum, c.line, lags, settings);
    const FrRssResult b = iccf_errors(c.continuum, c.line, lags, settings);
    EXPECT_EQ(a.centroids, b.centroids);
    EXPECT_EQ(a.peaks, b.peaks);
    // Each realisation either adds one centroid and one peak or counts as failed, so here the two
    // sum to the 200 asked for.
    EXPECT_EQ(a.centroids.size() + a.failed, 200u);
    const FrRssResult other = iccf_errors(c.continuum, c.line, lags, {200, 78, true, true});
    // Seed 78 draws different subsets and noise, so the centroids differ.
    EXPECT_NE(a.centroids, other.centroids);
    // The summary is the 15.87th, 50th and 84.13th percentiles of the recorded lags (the
    // one-sigma points of a normal distribution), read off the sorted lags here.
    const auto expect_summary = [](const LagDistribution& got, std::vector<double> sorted) {
        std::sort(sorted.begin(), sorted.end());
        const auto at = [&](double q) {
            // numpy's default: linear between the sorted values, rank (n - 1) q / 100.
            const double rank = static_cast<double>(sorted.size() - 1) * q / 100.0;
            const auto low = static_cast<std::size_t>(rank);
            const double f = rank - static_cast<double>(low);
            // At the 100th percentile the rank is n - 1 and there is no next value, so the last
            // value is returned.
            return low + 1 < sorted.size() ? (1.0 - f) * sorted[low] + f * sorted[low + 1]
                                           : sorted[low];
        };
        // The tolerance scales with the largest magnitudes, leaving room only for rounding
        // differences.
        const double tolerance = 1e-12 * (std::abs(sorted.front()) + std::abs(sorted.back()));
        EXPECT_NEAR(got.median, at(50.0), tolerance);
        EXPECT_NEAR(got.lower, at(15.87), tolerance);
        EXPECT_NEAR(got.upper, at(84.13), tolerance);
    };
    expect_summary(a.centroid, a.centroids);
    expect_summary(a.peak, a.peaks);
    EXPECT_LT(a.centroid.lower, a.centroid.median);
    EXPECT_LT(a.centroid.median, a.centroid.upper);
}

TEST(FrRss, TheIntervalNarrowsAsTheSignalToNoiseRises) {
    const auto width = [](double snr) {
        const ObservedCampaign c = mock_campaign(5, snr);
        // Both widths use the seed 5 campaign and 300 realisations with seed 1, so only the S/N
        // changes between them.
        const FrRssResult r = iccf_errors(c.continuum, c.line, lags, {300, 1, true, true});
        return r.centroid.upper - r.centroid.lower;
    };
    EXPECT_LT(width(100.0), width(10.0));
}

TEST(FrRss, WithoutEitherPerturbationEveryRealisationIsTheIccfItself) {
    const ObservedCampaign c = mock_campaign(6, 50.0);
    const IccfResult direct = cross_correlate(c.continuum, c.line, lags);
    // With neither subsets nor flux noise, every realisation correlates the unchanged series, so
    // the results must equal the direct ICCF exactly.
    const FrRssResult r = iccf_errors(c.continuum, c.line, lags, {5, 1, false, false});
    EXPECT_EQ(r.centroids, std::vector<double>(5, direct.centroid_lag));
    EXPECT_EQ(r.peaks, std::vector<double>(5, direct.peak_lag));
}

TEST(FrRss, FluxRandomisationMovesEachSeriesByItsOwnErrors) {
    // Without subsets, only the fluxes move: with one series' errors all but zero, the lags
    // still spread by the other's.
    const ObservedCampaign c = mock_campaign(10, 10.0);
    const auto spread_with_errors = [&](double scale1, double scale2) {
        LightCurve one = c.continuum, two = c.line;
        for (double& e : one.errors)
            e *= scale1;
        for (double& e : two.errors)
            e *= scale2;
        // Subsets are off and flux randomisation on, so any spread comes from the scaled errors.
        const FrRssResult r = iccf_errors(one, two, lags, {40, 2, false, true});
        return r.centroid.upper - r.centroid.lower;
    };
    EXPECT_GT(spread_with_errors(1.0, 1e-9), 0.05);
    EXPECT_GT(spread_with_errors(1e-9, 1.0), 0.05);
    // With both errors near zero every realisation is almost the same, so the spread stays under
    // 0.001 days.
    EXPECT_LT(spread_with_errors(1e-9, 1e-9), 1e-3);
}

TEST(FrRss, TheTrueCentroidLiesInMostIntervals) {
    int inside = 0;
    const int campaigns = 50;
    for (int i = 1; i <= campaigns; ++i) {
        const ObservedCampaign c = mock_campaign(1000 + static_cast<std::uint64_t>(i), 20.0);
        const FrRssResult r = iccf_errors(c.continuum, c.line, lags,
                                          {100, static_cast<std::uint64_t>(i), true, true});
        // The top-hat's centroid of 10 counts as covered when it lies inside the 15.87 to 84.13
        // interval, ends included.
        inside += r.centroid.lower <= 10.0 && 10.0 <= r.centroid.upper;
    }
    // The count is recorded in the test report and printed, while the check only asks for more
    // than half, 26 of 50.
    RecordProperty("campaigns_covering_the_true_centroid", inside);
    std::printf("the true centroid lay inside the 68%% interval in %d of %d campaigns\n", inside,
                campaigns);
    EXPECT_GT(inside, campaigns / 2);
}

TEST(FrRss, FailedRealisationsAreCountedAndLeftOut) {
    // Five epochs each: many subsets keep fewer than 3 points that overlap at any lag.
    const LightCurve one{{0, 1, 2, 3, 4}, {1, 3, 2, 5, 4}, {0.1, 0.1, 0.1, 0.1, 0.1}};
    const LightCurve two{{0, 1, 2, 3, 4}, {1, 3, 2, 5, 4}, {0.1, 0.1, 0.1, 0.1, 0.1}};
    // Failed realisations add to neither list, so centroids and peaks stay the same length and the
    // three counts together make 400.
    const FrRssResult r = iccf_errors(one, two, {-3.0, 3.0, 0.5, 0.8}, {400, 3, true, true});
    EXPECT_GT(r.failed, 0u);
    EXPECT_GT(r.centroids.size(), 0u);
    EXPECT_EQ(r.centroids.size() + r.failed, 400u);
    EXPECT_EQ(r.peaks.size(), r.centroids.size());
}

TEST(FrRss, EveryRealisationFailingIsAnError) {
    // Anticorrelated at every lag within reach: r_max ≤ 0 in every realisation without noise.
    const LightCurve one{{0, 1, 2, 3}, {1, 2, 3, 4}, {0.1, 0.1, 0.1, 0.1}};
    const LightCurve two{{0, 1, 2, 3}, {4, 3, 2, 1}, {0.1, 0.1, 0.1, 0.1}};
    try {
        // Without perturbations all 20 realisations see the same anticorrelated pair, so every one
        // fails and the call throws instead of returning; the message gives the count and both
        // causes of failure.
        iccf_errors(one, two, {-0.5, 0.5, 0.5, 0.8}, {20, 1, false, false});
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()),
                  "FR/RSS: the ICCF failed in every one of the 20 realisations (fewer than 3 "
                  "overlapping points, or no positive correlation)");
    }
}

TEST(FrRss, ProgressIsReportedAfterEachRealisationAndCanStopTheRun) {
    const ObservedCampaign c = mock_campaign(9, 30.0, 40);
    std::vector<std::size_t> done;
    iccf_errors(c.continuum, c.line, lags, {7, 1, true, true},
                [&](std::size_t d, std::size_t total) {
                    EXPECT_EQ(total, 7u);
                    done.push_back(d);
                });
    EXPECT_EQ(done, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7}));
    struct Stop {};
    std::size_t calls = 0;
    EXPECT_THROW(iccf_errors(c.continuum, c.line, lags, {100, 1, true, true},
                             [&](std::size_t d, std::size_t) {
                                 ++calls;
                                 // An exception from the callback leaves iccf_errors at once: the
                                 // call for realisation 3 is the last of the 100.
                                 if (d == 3) throw Stop{};
                             }),
                 Stop);
    EXPECT_EQ(calls, 3u);
}

}  // namespace
}  // namespace discsim
