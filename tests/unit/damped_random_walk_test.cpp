// The damped random walk against its analytic statistics, and the random stream it draws from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "campaign/damped_random_walk.h"
#include "campaign/random_stream.h"

namespace discsim {
namespace {

// uniform() is checked here to be the engine word's top 53 bits, the word shifted right by 11,
// scaled by 2^-53 into [0, 1).
TEST(RandomStream, UniformsAreTheStandardEnginesWords) {
    // The C++ standard fixes std::mt19937_64's 10000th word from its default seed 5489.
    RandomStream stream(5489);
    // Draws words 1 to 9999, so the uniform below is made from the 10000th.
    for (int i = 1; i < 10000; ++i)
        stream.uniform();
    EXPECT_EQ(stream.uniform(), static_cast<double>(9981545732273789042ull >> 11) * 0x1.0p-53);
}

// With n = 200000 the standard errors are about 0.0022 for the mean, 0.0032 for the second moment
// and 0.022 for the fourth, whose expected value is 3. Each tolerance therefore sits at about
// three to five standard errors.
TEST(RandomStream, NormalDeviatesHaveTheMomentsOfAStandardNormal) {
    RandomStream stream(42);
    const int n = 200'000;
    double sum = 0.0, sum2 = 0.0, sum4 = 0.0;
    int beyond_two = 0;
    for (int i = 0; i < n; ++i) {
        const double x = stream.normal();
        sum += x;
        sum2 += x * x;
        sum4 += x * x * x * x;
        beyond_two += std::abs(x) > 2.0;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(sum2 / n, 1.0, 0.01);
    EXPECT_NEAR(sum4 / n, 3.0, 0.06);
    // P(|x| > 2) = 0.0455 for N(0, 1).
    EXPECT_NEAR(static_cast<double>(beyond_two) / n, 0.0455, 0.002);
}

TEST(RandomStream, BelowCoversEveryValueEvenly) {
    RandomStream stream(7);
    std::vector<int> counts(5);
    // The draw is used as an index, so any value outside 0 to 4 would run past counts. Each bin
    // expects 10000 with a binomial spread of about 89, so 400 is about 4.5 spreads.
    for (int i = 0; i < 50'000; ++i)
        ++counts[stream.below(5)];
    for (const int c : counts)
        EXPECT_NEAR(c, 10'000, 400);
}

// Times whose steps cycle through 1, 10 and 100 days: pairs a known Δt apart on an uneven grid.
std::vector<double> uneven_times(int cycles) {
    // With 60 cycles this gives 181 times and 180 steps, 60 of each size. All the times are small
    // whole numbers, so the exact dt comparisons below hold.
    std::vector<double> t{0.0};
    for (int c = 0; c < cycles; ++c)
        for (const double dt : {1.0, 10.0, 100.0})
            t.push_back(t.back() + dt);
    return t;
}

TEST(DampedRandomWalk, StructureFunctionMatchesTheProcesssOwn) {
    const double tau = 50.0, sigma = 2.0;
    const std::vector<double> times = uneven_times(60);
    const double steps[] = {1.0, 10.0, 100.0};
    double sum_sq[3] = {0, 0, 0};
    int pairs[3] = {0, 0, 0};
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        // The third field is the mean, as the later tests show.
        const LightCurve walk = draw_damped_random_walk(times, {tau, sigma, 5.0, seed});
        for (std::size_t i = 1; i < times.size(); ++i) {
            const double dt = times[i] - times[i - 1];
            const int which = dt == 1.0 ? 0 : dt == 10.0 ? 1 : 2;
            const double d = walk.fluxes[i] - walk.fluxes[i - 1];
            sum_sq[which] += d * d;
            ++pairs[which];
        }
    }
    for (int s = 0; s < 3; ++s) {
        // The expected mean squared difference is 2σ²(1 − e^(−Δt/τ)). For σ = 2 and τ = 50 that is
        // about 0.158, 1.45 and 6.92, each averaged over 12000 pairs.
        const double expected = 2.0 * sigma * sigma * (1.0 - std::exp(-steps[s] / tau));
        EXPECT_NEAR(sum_sq[s] / pairs[s], expected, 0.1 * expected) << "dt " << steps[s];
    }
}

TEST(DampedRandomWalk, StartsAndStaysInTheStationaryDistribution) {
    // The first point and one far on: both N(μ, σ²) across seeds, uncorrelated with each other.
    const std::vector<double> times{0.0, 0.3, 2000.0};
    const int n = 4000;
    double sum0 = 0, sum0sq = 0, sum2 = 0, sum2sq = 0, sum01 = 0;
    for (int seed = 0; seed < n; ++seed) {
        const LightCurve walk =
            draw_damped_random_walk(times, {100.0, 0.5, 3.0, static_cast<std::uint64_t>(seed)});
        // The mean 3.0 is taken off so that the sums give moments about it. σ² is 0.25, and the
        // standard errors are about 0.008 for the means and 0.006 for the variances.
        const double a = walk.fluxes[0] - 3.0, c = walk.fluxes[2] - 3.0;
        sum0 += a;
        sum0sq += a * a;
        sum2 += c;
        sum2sq += c * c;
        sum01 += a * (walk.fluxes[1] - 3.0);
    }
    EXPECT_NEAR(sum0 / n, 0.0, 0.03);
    EXPECT_NEAR(sum2 / n, 0.0, 0.03);
    EXPECT_NEAR(sum0sq / n, 0.25, 0.025);
    EXPECT_NEAR(sum2sq / n, 0.25, 0.025);
    // Points 0.3 days apart: covariance σ² e^{-0.3/100}.
    EXPECT_NEAR(sum01 / n, 0.25 * std::exp(-0.003), 0.025);
}

TEST(DampedRandomWalk, ASeedGivesOneCurveAndNoSpreadGivesTheMean) {
    const std::vector<double> times{0.0, 1.0, 1.5, 40.0};
    const LightCurve a = draw_damped_random_walk(times, {30.0, 1.0, 0.0, 9});
    EXPECT_EQ(a.fluxes, draw_damped_random_walk(times, {30.0, 1.0, 0.0, 9}).fluxes);
    EXPECT_NE(a.fluxes, draw_damped_random_walk(times, {30.0, 1.0, 0.0, 10}).fluxes);
    EXPECT_EQ(a.times, times);
    EXPECT_TRUE(a.errors.empty());
    // With σ = 0 every flux is the mean itself.
    EXPECT_EQ(draw_damped_random_walk(times, {30.0, 0.0, 4.5, 9}).fluxes,
              (std::vector<double>(4, 4.5)));
}

}  // namespace
}  // namespace discsim
