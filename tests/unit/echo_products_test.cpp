// The echo products: Ψ(τ) and Ψ(v) from the map, and their moments on small weights whose
// answers are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/echo_products.h"

namespace discsim {
namespace {

// Bins centred on first, first + step, ... (step may be negative), |step| wide.
BinAxis axis_of(std::size_t n, double first, double step) {
    BinAxis axis;
    axis.width = std::abs(step);
    for (std::size_t i = 0; i < n; ++i)
        axis.centre.push_back(first + static_cast<double>(i) * step);
    return axis;
}

TEST(EchoMoments, HandComputedLineProfiles) {
    struct Case {
        const char* what;
        std::vector<double> weights;  // on bins centred at 0, 1, 2, ...
        double centroid, sigma, fwhm;
    };
    const Case cases[] = {
        // Triangle: half maximum 2 is crossed at 1 and 3; σ² = (2·1 + 2·1) / 8.
        {"triangle", {0, 2, 4, 2, 0}, 2.0, std::sqrt(0.5), 2.0},
        // Centroid (0 + 4 + 4 + 3) / 8; σ² = (1·1.375² + 4·0.375² + 2·0.625² + 1·1.625²) / 8
        // = 5.875 / 8; half maximum 2 is crossed 2/3 of the way from 1 back to 0, and at 2.
        {"skewed", {1, 4, 2, 1, 0}, 1.375, std::sqrt(0.734375), 5.0 / 3.0},
        // The peak in the first bin: the line falls to an empty bin at -1, crossing 2 at -0.5;
        // on the other side it crosses 2 two thirds of the way from 0 to 1.
        {"peak at the edge", {4, 1, 0}, 0.2, 0.4, 7.0 / 6.0},
        // Two horns: σ² = (4·1² + 2·2²) / 6; the outermost crossings of half the higher one, 0.5
        // and 4.
        {"two horns", {0, 4, 0, 0, 2, 0}, 2.0, std::sqrt(2.0), 3.5},
    };
    for (const auto& c : cases) {
        const BinAxis axis = axis_of(c.weights.size(), 0.0, 1.0);
        const LineMoments m = line_moments(c.weights, axis);
        EXPECT_DOUBLE_EQ(m.velocity_centroid, c.centroid) << c.what;
        EXPECT_DOUBLE_EQ(m.sigma_line, c.sigma) << c.what;
        EXPECT_DOUBLE_EQ(m.fwhm, c.fwhm) << c.what;
    }
}

TEST(EchoMoments, HandComputedDelayResponse) {
    // Lower edges 0, 1, 2, 3; weights 1, 2, 3, 2 (sum 8). The centroid is (0.5 + 3 + 7.5 + 7) / 8.
    // A quarter (2) is reached half-way through the second bin, half (4) a third of the way
    // through the third, three quarters (6) at its upper edge.
    const std::vector<double> w{1, 2, 3, 2};
    const DelayMoments m = delay_moments(w, axis_of(4, 0.5, 1.0));
    EXPECT_DOUBLE_EQ(m.centroid_lag, 2.25);
    EXPECT_DOUBLE_EQ(m.median_lag, 7.0 / 3.0);
    EXPECT_DOUBLE_EQ(m.lower_quartile, 1.5);
    EXPECT_DOUBLE_EQ(m.upper_quartile, 3.0);
    EXPECT_DOUBLE_EQ(m.interquartile_range, 1.5);

    // The same weights on a falling axis (as a negative velocity_span gives) are the same
    // distribution: the quantiles follow the coordinate, not the bin order.
    const std::vector<double> reversed{2, 3, 2, 1};
    const DelayMoments r = delay_moments(reversed, axis_of(4, 3.5, -1.0));
    EXPECT_DOUBLE_EQ(r.centroid_lag, 2.25);
    EXPECT_DOUBLE_EQ(r.median_lag, 7.0 / 3.0);
    EXPECT_DOUBLE_EQ(r.lower_quartile, 1.5);
    EXPECT_DOUBLE_EQ(r.upper_quartile, 3.0);
}

TEST(EchoMoments, QuantilesOfOneBinSpreadOverItsWidth) {
    const std::vector<double> w{0, 0, 5, 0};
    const BinAxis axis = axis_of(4, 10.0, 2.0);  // the third bin covers 13 to 15
    EXPECT_DOUBLE_EQ(weighted_quantile(w, axis, 0.5), 14.0);
    EXPECT_DOUBLE_EQ(weighted_quantile(w, axis, 0.25), 13.5);
    EXPECT_DOUBLE_EQ(full_width_half_maximum(w, axis), 2.0);
    EXPECT_DOUBLE_EQ(weighted_dispersion(w, axis), 0.0);
    for (double q : {0.0, 1.0, -0.1, 1.5, std::nan("")})
        EXPECT_TRUE(std::isnan(weighted_quantile(w, axis, q))) << q;
}

TEST(EchoMoments, CentralRangeLeavesOutATinyTail) {
    // A tail of 0.5 of 2000 below and 1 above the main bin, each within the 0.05 % cut at its
    // end: the range starts inside the main bin, (1 - 0.5) / 1998.5 of the way through it, and ends
    // at its upper edge, where 1999 of the 2000 are reached.
    std::vector<double> w(10, 0.0);
    w[0] = 0.5;
    w[5] = 1998.5;
    w[9] = 1.0;
    const CoordinateRange r = central_range(w, axis_of(10, 0.0, 1.0), 0.999);
    EXPECT_DOUBLE_EQ(r.low, 4.5 + 0.5 / 1998.5);
    EXPECT_DOUBLE_EQ(r.high, 5.5);
}

TEST(EchoMoments, NoWeightGivesNoMoments) {
    const std::vector<double> w(5, 0.0);
    const BinAxis axis = axis_of(5, 0.0, 1.0);
    const DelayMoments d = delay_moments(w, axis);
    const LineMoments l = line_moments(w, axis);
    for (double v : {d.centroid_lag, d.median_lag, d.lower_quartile, d.upper_quartile,
                     d.interquartile_range, l.velocity_centroid, l.fwhm, l.sigma_line})
        EXPECT_TRUE(std::isnan(v));
    for (double u : unit_sum(w))
        EXPECT_EQ(u, 0.0);
}

// A map of eight units of weight in known cells of the shipped observer's bins: delay bins 1 to
// 4 start at delays 0 to 3 (the source lies at depth 0), profile bins 499 to 502 are centred on
// -50, 50, 150 and 250.
struct SmallMap : ::testing::Test {
    SmallMap() : observation(DiscParameters{}, ObservationParameters{}, 1) {
        observation.map_cell(1, 500) = 1.0;
        observation.map_cell(2, 499) = 1.0;
        observation.map_cell(2, 501) = 1.0;
        observation.map_cell(3, 500) = 2.0;
        observation.map_cell(3, 501) = 1.0;
        observation.map_cell(4, 501) = 1.0;
        observation.map_cell(4, 502) = 1.0;
        // Particle-steps count in the unweighted histogram only, never in the responses.
        observation.delay_hist[300] = 1e6;
    }
    Observation observation;
};

TEST_F(SmallMap, ResponsesAreTheMapSummedOverEachAxis) {
    const EchoProducts e = echo_products(observation);
    ASSERT_EQ(e.delay_response.size(), 1001u);
    ASSERT_EQ(e.velocity_response.size(), 1001u);
    std::vector<double> expected_delay(1001, 0.0), expected_velocity(1001, 0.0);
    expected_delay[1] = 1;
    expected_delay[2] = 2;
    expected_delay[3] = 3;
    expected_delay[4] = 2;
    expected_velocity[499] = 1;
    expected_velocity[500] = 3;
    expected_velocity[501] = 3;
    expected_velocity[502] = 1;
    EXPECT_EQ(e.delay_response, expected_delay);
    EXPECT_EQ(e.velocity_response, expected_velocity);
    EXPECT_EQ(e.total_weight, 8.0);
    EXPECT_EQ(e.delay_response_unit[3], 3.0 / 8.0);
    EXPECT_EQ(e.velocity_response_unit[499], 1.0 / 8.0);
    EXPECT_EQ(e.delay_axis.centre[1], 0.5);
    EXPECT_EQ(e.delay_axis.width, 1.0);
    EXPECT_EQ(e.velocity_axis.centre[500], 50.0);
    EXPECT_EQ(e.velocity_axis.width, 100.0);
}

TEST(EchoResponses, EachSumTakesItsCellsInBinOrder) {
    // Taken in bin order, 1e16 swallows the first 1 and the second survives: 1. In any other
    // order the sum is 0 or -1e16 or 2.
    Observation o(DiscParameters{}, ObservationParameters{}, 1);
    const double cells[] = {1e16, 1.0, -1e16, 1.0};
    for (int i = 0; i < 4; ++i) {
        o.map_cell(5, 10 + i) = cells[i];    // one delay bin across four profile bins
        o.map_cell(20 + i, 700) = cells[i];  // one profile bin across four delay bins
    }
    const EchoProducts e = echo_products(o);
    EXPECT_EQ(e.delay_response[5], 1.0);
    EXPECT_EQ(e.velocity_response[700], 1.0);
}

TEST_F(SmallMap, MomentsAreTheHandComputedOnes) {
    const EchoProducts e = echo_products(observation);
    // Ψ(τ) = 1, 2, 3, 2 on delays 0.5 .. 3.5, as in HandComputedDelayResponse.
    EXPECT_DOUBLE_EQ(e.delay.centroid_lag, 2.25);
    EXPECT_DOUBLE_EQ(e.delay.median_lag, 7.0 / 3.0);
    EXPECT_DOUBLE_EQ(e.delay.lower_quartile, 1.5);
    EXPECT_DOUBLE_EQ(e.delay.upper_quartile, 3.0);
    // Ψ(v) = 1, 3, 3, 1 on -50 .. 250: centroid 800 / 8; σ² = (2·150² + 6·50²) / 8 = 7500;
    // half maximum 1.5 is crossed three quarters of the way out to each outer bin.
    EXPECT_DOUBLE_EQ(e.line.velocity_centroid, 100.0);
    EXPECT_DOUBLE_EQ(e.line.sigma_line, std::sqrt(7500.0));
    EXPECT_DOUBLE_EQ(e.line.fwhm, 250.0);
}

TEST_F(SmallMap, AMirroredVelocityAxisMirrorsTheLineMoments) {
    observation.params.velocity_span = -100000.0f;
    const EchoProducts e = echo_products(observation);
    EXPECT_EQ(e.velocity_axis.width, 100.0);
    EXPECT_DOUBLE_EQ(e.line.velocity_centroid, -100.0);
    EXPECT_DOUBLE_EQ(e.line.sigma_line, std::sqrt(7500.0));
    EXPECT_DOUBLE_EQ(e.line.fwhm, 250.0);
    // Rising velocities now run through bins 502 to 499: weights 1, 3, 3, 1 on -250 .. 50. A
    // quarter (2) is reached a third of the way through the bin from -200 to -100.
    EXPECT_DOUBLE_EQ(weighted_quantile(e.velocity_response, e.velocity_axis, 0.25),
                     -200.0 + 100.0 / 3.0);
}

}  // namespace
}  // namespace discsim
