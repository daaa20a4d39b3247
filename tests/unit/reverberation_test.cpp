// The line's echo of the continuum: small convolutions worked by hand, where the line is defined,
// and the FFT path against the direct sums on random inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "campaign/damped_random_walk.h"
#include "campaign/reverberation.h"

namespace discsim {
namespace {

constexpr ConvolutionPath both_paths[] = {ConvolutionPath::direct, ConvolutionPath::fft};
const char* name_of(ConvolutionPath p) {
    return p == ConvolutionPath::fft ? "fft" : "direct";
}

// C(t) = 2t + 1 at t = 0, 1, ..., 10.
LightCurve ramp() {
    LightCurve c;
    for (int i = 0; i <= 10; ++i) {
        c.times.push_back(i);
        c.fluxes.push_back(2.0 * i + 1.0);
    }
    return c;
}

// Expects the line at each time: a NaN where one is expected, else within 1e-12.
void expect_line(const std::vector<double>& got, const std::vector<double>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(got[i])) << "time " << i << " gave " << got[i];
        else
            EXPECT_NEAR(got[i], expected[i], 1e-12) << "time " << i;
    }
}

const double nan = std::nan("");

TEST(Reverberation, ThreeBinKernelOnARamp) {
    // Weights 2:1:1 at delays 1, 2, 3 → 0.5, 0.25, 0.25, so
    // L(t) = 0.5 (2(t-1)+1) + 0.25 (2(t-2)+1) + 0.25 (2(t-3)+1) = 2t - 2.5, defined while t - 3
    // and t - 1 both lie in [0, 10]: t from 3 to 11.
    const TransferFunction psi{1.0, 1.0, {2.0, 1.0, 1.0}};
    const std::vector<double> times{2.999, 3.0, 4.25, 5.0, 10.0, 11.0, 11.001, -40.0};
    for (const ConvolutionPath path : both_paths) {
        SCOPED_TRACE(name_of(path));
        expect_line(line_light_curve(ramp(), psi, times, path),
                    {nan, 3.5, 6.0, 7.5, 17.5, 19.5, nan, nan});
    }
    const TimeRange range = line_time_range(ramp(), psi);
    EXPECT_DOUBLE_EQ(range.first, 3.0);
    EXPECT_DOUBLE_EQ(range.last, 11.0);
}

TEST(Reverberation, ASpikeEchoesAsTheKernelAndIsJoinedByStraightLines) {
    // C = 4 at t = 5, else 0: L(6) = 0.5·4, L(7) = L(8) = 0.25·4; between grid times the line
    // is straight: L(6.5) = 0.5 C(5.5) + 0.25 C(4.5) + 0.25 C(3.5) = 0.5·2 + 0.25·2 + 0 = 1.5.
    LightCurve spike = ramp();
    for (double& f : spike.fluxes)
        f = 0.0;
    spike.fluxes[5] = 4.0;
    const TransferFunction psi{1.0, 1.0, {0.5, 0.25, 0.25}};
    for (const ConvolutionPath path : both_paths) {
        SCOPED_TRACE(name_of(path));
        expect_line(
            line_light_curve(spike, psi, std::vector<double>{5.0, 6.0, 6.5, 7.0, 8.0, 9.0}, path),
            {0.0, 2.0, 1.5, 1.0, 1.0, 0.0});
    }
}

TEST(Reverberation, AnUnevenContinuumIsResampledOnTheDelayGrid) {
    // Samples (0, 0), (2, 4), (3, 1), (7, 9): on the 1-day grid 0, 2, 4, 1, 3, 5, 7, 9. Weights
    // 1:1 at delays 0 and 1: L(m) = (C(m) + C(m-1)) / 2 for m = 1..7, and L(3.5) halfway between
    // L(3) and L(4) = (C(3.5) + C(2.5)) / 2 = (2 + 2.5) / 2.
    const LightCurve uneven{{0.0, 2.0, 3.0, 7.0}, {0.0, 4.0, 1.0, 9.0}, {}};
    const TransferFunction psi{0.0, 1.0, {1.0, 1.0}};
    for (const ConvolutionPath path : both_paths) {
        SCOPED_TRACE(name_of(path));
        expect_line(line_light_curve(uneven, psi,
                                     std::vector<double>{0.5, 1, 2, 3, 3.5, 4, 5, 6, 7, 7.5}, path),
                    {nan, 1.0, 3.0, 2.5, 2.25, 2.0, 4.0, 6.0, 8.0, nan});
    }
}

TEST(Reverberation, TheGridEndsAWholeStepShortOfAContinuumThatSpansNone) {
    // Samples at 0 and 2.5 (C = 2t) on a 1-day grid: 0, 2, 4 at t = 0, 1, 2; the last half day
    // is not on the grid, so a delta at 0 gives the line only up to t = 2.
    const LightCurve c{{0.0, 2.5}, {0.0, 5.0}, {}};
    const TransferFunction psi{0.0, 1.0, {1.0}};
    for (const ConvolutionPath path : both_paths) {
        SCOPED_TRACE(name_of(path));
        expect_line(line_light_curve(c, psi, std::vector<double>{0.0, 1.5, 2.0, 2.2}, path),
                    {0.0, 3.0, 4.0, nan});
    }
    EXPECT_DOUBLE_EQ(line_time_range(c, psi).last, 2.0);
}

TEST(Reverberation, ZeroWeightsAtTheEndsNeedNoContinuum) {
    // Weights 0, 1, 0 at delays 1, 2, 3: a delta at 2, defined from 0 + 2 to 10 + 2, where it
    // is C(t - 2) = 2t - 3; as a plain one-bin kernel at 2.
    const std::vector<double> times{1.99, 2.0, 7.5, 12.0, 12.01};
    const std::vector<double> expected{nan, 1.0, 12.0, 21.0, nan};
    for (const ConvolutionPath path : both_paths) {
        SCOPED_TRACE(name_of(path));
        expect_line(line_light_curve(ramp(), {1.0, 1.0, {0.0, 1.0, 0.0}}, times, path), expected);
        expect_line(line_light_curve(ramp(), {2.0, 1.0, {3.0}}, times, path), expected);
    }
}

TEST(Reverberation, EachVelocityBinEchoesItsOwnColumn) {
    // Delays 1, 2, 3; velocity bins 0, 1, 2 (delay-major rows); the map sums to 4:
    //   bin 0: 1 at delay 1      → L0 = C(t-1) / 4,                    t from 1 to 11
    //   bin 1: nothing           → 0 everywhere
    //   bin 2: 1 at 2, 2 at 3    → L2 = (C(t-2) + 2 C(t-3)) / 4,       t from 3 to 12
    const VelocityDelayMap map{1.0,
                               1.0,
                               3,
                               {1, 0, 0,  //
                                0, 0, 1,  //
                                0, 0, 2}};
    const std::vector<double> times{2.0, 5.0, 11.5};
    for (const ConvolutionPath path : both_paths) {
        SCOPED_TRACE(name_of(path));
        const auto curves = velocity_resolved_light_curves(ramp(), map, times, path);
        ASSERT_EQ(curves.size(), 3u);
        expect_line(curves[0], {3.0 / 4, 9.0 / 4, nan});
        expect_line(curves[1], {0.0, 0.0, 0.0});
        // C(t-2) + 2 C(t-3) = 6t - 13.
        expect_line(curves[2], {nan, 17.0 / 4, 56.0 / 4});
    }
}

// A walk on an uneven grid, with a positive mean so that relative differences mean something.
LightCurve random_continuum(std::uint64_t seed, int points) {
    std::mt19937_64 engine(seed);
    std::uniform_real_distribution<double> gap(0.05, 1.5);
    std::vector<double> times{-3.0};
    for (int i = 1; i < points; ++i)
        times.push_back(times.back() + gap(engine));
    return draw_damped_random_walk(times, {40.0, 2.0, 10.0, seed});
}

TEST(Reverberation, FftEqualsTheDirectSumOnRandomInputs) {
    std::mt19937_64 engine(2024);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE(trial);
        const LightCurve c = random_continuum(100 + trial, 200 + 40 * trial);
        TransferFunction psi;
        psi.delay_step = 0.1 + 0.4 * unit(engine);
        psi.first_delay = -1.0 + 4.0 * unit(engine);
        const int bins = 1 + trial * 7;
        for (int k = 0; k < bins; ++k)
            psi.weights.push_back(unit(engine) < 0.2 ? 0.0 : unit(engine));
        psi.weights.back() += 0.1;
        const double t0 = c.times.front(), t1 = c.times.back() + 30.0;
        std::vector<double> times;
        for (int i = 0; i < 300; ++i)
            times.push_back(t0 + (t1 - t0) * unit(engine));
        const std::vector<double> direct = line_light_curve(c, psi, times, ConvolutionPath::direct);
        const std::vector<double> fft = line_light_curve(c, psi, times, ConvolutionPath::fft);
        int defined = 0;
        for (std::size_t i = 0; i < times.size(); ++i) {
            ASSERT_EQ(std::isnan(direct[i]), std::isnan(fft[i])) << "time " << times[i];
            if (std::isnan(direct[i])) continue;
            ++defined;
            EXPECT_NEAR(fft[i], direct[i], 1e-9 * std::abs(direct[i])) << "time " << times[i];
        }
        EXPECT_GT(defined, 100);
    }
}

TEST(Reverberation, VelocityBinsAddUpToTheWholeLineOnEitherPath) {
    const LightCurve c = random_continuum(7, 400);
    std::mt19937_64 engine(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const std::size_t delays = 30, velocities = 6;
    VelocityDelayMap map{0.5, 0.25, velocities, {}};
    TransferFunction summed{0.5, 0.25, std::vector<double>(delays, 0.0)};
    for (std::size_t k = 0; k < delays; ++k)
        for (std::size_t j = 0; j < velocities; ++j) {
            const double w = j == 2 || k > 25 ? 0.0 : unit(engine);  // bin 2 empty
            map.weights.push_back(w);
            summed.weights[k] += w;
        }
    std::vector<double> times;
    for (double t = 20.0; t < 150.0; t += 0.37)
        times.push_back(t);
    const auto direct = velocity_resolved_light_curves(c, map, times, ConvolutionPath::direct);
    const auto fft = velocity_resolved_light_curves(c, map, times, ConvolutionPath::fft);
    const std::vector<double> whole = line_light_curve(c, summed, times);
    for (std::size_t i = 0; i < times.size(); ++i) {
        double sum = 0.0;
        for (std::size_t j = 0; j < velocities; ++j) {
            EXPECT_NEAR(fft[j][i], direct[j][i], 1e-9 * std::abs(direct[j][i]));
            sum += direct[j][i];
        }
        EXPECT_NEAR(sum, whole[i], 1e-12 * whole[i]);
    }
}

TEST(Reverberation, TheAutomaticPathGivesWhatTheOthersGive) {
    // Few times and a short kernel: direct. A long grid asked everywhere: the FFT. Either way
    // the same numbers.
    const LightCurve c = random_continuum(3, 3000);
    const TransferFunction psi{0.0, 0.05, std::vector<double>(400, 1.0)};
    std::vector<double> times;
    for (double t = 30.0; t < 1400.0; t += 0.05)
        times.push_back(t);
    const std::vector<double> automatic = line_light_curve(c, psi, times);
    const std::vector<double> direct = line_light_curve(c, psi, times, ConvolutionPath::direct);
    for (std::size_t i = 0; i < times.size(); ++i)
        ASSERT_NEAR(automatic[i], direct[i], 1e-9 * std::abs(direct[i]));
}

}  // namespace
}  // namespace discsim
