// The echo in days and km/s, checked against cases worked by hand: a thin ring lit from its
// centre, a lamp-post above a face-on ring, an edge-on ring's orbital speed, and the grids'
// and warnings' thresholds on hand-filled maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "model/echo_setup.h"
#include "model/observation_warnings.h"
#include "model/physical_echo.h"
#include "model/population.h"
#include "model/time_step_fast.h"

namespace discsim {
namespace {

constexpr double degree = 3.14159265358979323846 / 180.0;

EchoModel model_of(const EchoSetup& setup) {
    std::string problem;
    EchoModel m = echo_model(setup, problem);
    EXPECT_EQ(problem, "");
    return m;
}

// A run of the model an echo setup chooses, with a few particles.
struct EchoRun {
    explicit EchoRun(const EchoSetup& setup, int count = 2000, std::uint32_t seed = 7)
        : model(model_of(setup)),
          particles(count),
          constants(derive_step_constants(model.params)),
          stream(seed),
          observation(model.params, model.observation, count) {
        populate_disc(particles, model.params, stream);
    }
    void run(int steps) {
        for (int s = 0; s < steps; ++s)
            advance_particles_fast(particles, model.params, constants, stream, observation);
    }
    EchoModel model;
    ParticleSet particles;
    StepConstants constants;
    DeviateStream stream;
    Observation observation;
};

EchoSetup ring(double radius, double inclination) {
    EchoSetup s;
    s.mass = 1e8;
    s.inner_radius = radius;
    s.outer_radius = radius;
    s.inclination = inclination;
    return s;
}

// The lowest and highest centre of the bins that hold any weight.
std::pair<double, double> occupied_span(const std::vector<double>& bins, const BinAxis& axis) {
    double low = INFINITY, high = -INFINITY;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        if (bins[i] > 0.0) {
            low = std::min(low, axis.centre[i]);
            high = std::max(high, axis.centre[i]);
        }
    }
    return {low, high};
}

TEST(PhysicalEcho, ThinRingLitFromItsCentre) {
    // A ring of radius R lit from its centre: every particle is R from the lamp, so each weighs
    // the same, and its lag is R - R sin(i) cos(phi) (phi from the near side), from R(1 - sin i)
    // to R(1 + sin i), R on average. Its line-of-sight speed reaches sqrt(GM/R) sin i:
    // 7158 km/s at R = 10 light-days around 1e8 solar masses (hand: sqrt(1.32712440018e28 /
    // (10 * 86400 * 299792458)) m/s).
    const double r = 10.0;
    for (const double incl : {30.0, 60.0}) {
        EchoSetup s = ring(r, incl);
        s.delay_step = 0.1;
        EchoRun run(s);
        run.run(3000);
        const PhysicalEcho e = physical_echo(run.observation, run.model);
        const double sin_i = std::sin(incl * degree);
        EXPECT_NEAR(e.delay.centroid_lag, r, 0.01 * r) << incl;
        const auto [low, high] = occupied_span(e.transfer_function, e.delay_axis);
        EXPECT_NEAR(low, r * (1.0 - sin_i), 0.1) << incl;
        EXPECT_NEAR(high, r * (1.0 + sin_i), 0.1) << incl;
        const auto [slowest, fastest] = occupied_span(e.line_profile, e.velocity_axis);
        const double bin = e.velocity_axis.width;
        EXPECT_NEAR(fastest, 7158.0 * sin_i, 0.01 * 7158.0 * sin_i + bin) << incl;
        EXPECT_NEAR(slowest, -7158.0 * sin_i, 0.01 * 7158.0 * sin_i + bin) << incl;
        EXPECT_TRUE(e.warnings.empty()) << e.warnings.front();
    }
}

TEST(PhysicalEcho, EdgeOnRingMovesAtTheOrbitalSpeed) {
    EchoRun run(ring(10.0, 90.0));
    run.run(2);
    double fastest = 0.0;
    for (int k = 1; k <= run.particles.count; ++k)
        fastest =
            std::max(fastest, std::fabs(static_cast<double>(run.observation.los_velocity[k])));
    EXPECT_NEAR(fastest, 7158.0, 0.01 * 7158.0);
}

TEST(PhysicalEcho, LampPostAboveAFaceOnRing) {
    // Seen face-on, every point of a ring of radius R lags the lamp at height h by
    // sqrt(R^2 + h^2) + h: with R = 10 and h = 5, 16.1803 days, in the bin [16.1, 16.2).
    EchoSetup s = ring(10.0, 0.0);
    s.lamp_height = 5.0;
    s.delay_step = 0.1;
    EchoRun run(s, 500);
    run.run(50);
    const PhysicalEcho e = physical_echo(run.observation, run.model);
    const auto [low, high] = occupied_span(e.transfer_function, e.delay_axis);
    EXPECT_DOUBLE_EQ(low, 16.15);
    EXPECT_DOUBLE_EQ(high, 16.15);
    for (int k = 1; k <= run.particles.count; ++k)
        ASSERT_NEAR(particle_lag_days(run.observation, run.model, k), 16.1803, 1e-3);
}

TEST(PhysicalEcho, LampPostAboveATiltedRing) {
    // The lamp-post lag of a ring at inclination i: sqrt(R^2 + h^2) + h cos i - R sin i cos phi,
    // from 11.1803 + 5 cos 40 - 10 sin 40 = 8.5826 to 11.1803 + 3.8302 + 6.4279 = 21.4384 days,
    // and on average sqrt(R^2 + h^2) + h cos i = 15.0105 (over 10000 random phases within
    // 3 * 6.4279 / sqrt(2 * 10000) = 0.14).
    EchoSetup s = ring(10.0, 40.0);
    s.lamp_height = 5.0;
    s.delay_step = 0.05;
    EchoRun run(s, 10000);
    run.run(1);
    double low = INFINITY, high = -INFINITY, sum = 0.0;
    for (int k = 1; k <= run.particles.count; ++k) {
        const double lag = particle_lag_days(run.observation, run.model, k);
        low = std::min(low, lag);
        high = std::max(high, lag);
        sum += lag;
    }
    EXPECT_NEAR(low, 8.5826, 0.01);
    EXPECT_NEAR(high, 21.4384, 0.01);
    EXPECT_NEAR(sum / run.particles.count, 15.0105, 0.14);
}

TEST(PhysicalEcho, RecedingParticlesHavePositiveVelocities) {
    // Lit from the centre, a ring's particles keep their distance to the lamp, so a particle's
    // lag grows exactly when it moves away from the observer.
    EchoRun run(ring(10.0, 50.0), 1000);
    run.run(3);
    std::vector<double> before(1001);
    for (int k = 1; k <= 1000; ++k)
        before[k] = particle_lag_days(run.observation, run.model, k);
    run.run(1);
    int compared = 0;
    for (int k = 1; k <= 1000; ++k) {
        const double grew = particle_lag_days(run.observation, run.model, k) - before[k];
        const double v = run.observation.los_velocity[k];
        if (std::fabs(grew) < 1e-4) continue;
        ++compared;
        EXPECT_EQ(grew > 0.0, v > 0.0)
            << "particle " << k << ": lag change " << grew << " d, velocity " << v << " km/s";
    }
    EXPECT_GT(compared, 900);
}

TEST(EchoSetup, TheStepIsAKeplerOrbit) {
    // A 10-light-day orbit around 1e8 solar masses takes 2 pi R / v = 2 pi * 10 * 86400 *
    // 299792458 m / 7158.0 km/s = 2631.6 days (hand).
    const EchoModel m = model_of(ring(10.0, 30.0));
    const double turn = kepler_angular_speed(m.params.kepler_k, m.params.r_min);
    EXPECT_NEAR(2.0 * 3.14159265358979 / turn * m.step_days, 2631.6, 0.5);
    EXPECT_NEAR(turn, 0.04, 1e-7);
}

TEST(EchoSetup, RadiiInGravitationalRadii) {
    // GM/c^2 of 1e8 solar masses: 1.32712440018e28 / 299792458^2 = 1.47662504e11 m, or
    // 5.7007e-3 light-days of 2.59020684e13 m.
    EchoSetup s;
    s.inner_radius_rg = 1000.0;
    s.outer_radius_rg = 20000.0;
    const EchoModel m = model_of(s);
    EXPECT_NEAR(m.setup.inner_radius, 5.7007, 1e-3);
    EXPECT_NEAR(m.setup.outer_radius, 114.014, 2e-2);
}

TEST(EchoSetup, GridsFollowTheGeometryUnlessGiven) {
    EchoSetup s = ring(10.0, 30.0);
    // The longest lag is R(1 + sin 30) = 15 days, the fastest line-of-sight speed 3579 km/s.
    const EchoModel by_geometry = model_of(s);
    EXPECT_GE(by_geometry.setup.delay_max, 15.0);
    EXPECT_LE(by_geometry.setup.delay_max, 15.5);
    EXPECT_GE(by_geometry.setup.velocity_max, 3579.0);
    EXPECT_LE(by_geometry.setup.velocity_max, 3700.0);
    s.delay_step = 0.5;
    s.delay_max = 40.0;
    s.velocity_step = 100.0;
    s.velocity_max = 5000.0;
    const EchoModel given = model_of(s);
    EXPECT_EQ(given.delay_bins, 80);
    EXPECT_EQ(given.velocity_half_bins, 50);
    EXPECT_DOUBLE_EQ(given.days_per_unit, 0.5);
    EXPECT_DOUBLE_EQ(given.params.r_min, 20.0f);
}

TEST(EchoSetup, RefusesWhatCannotBeRun) {
    struct Case {
        const char* what;
        void (*change)(EchoSetup&);
        const char* message;
    };
    const Case cases[] = {
        {"no mass", [](EchoSetup& s) { s.mass = 0.0; }, "mass must be above 0"},
        {"beyond edge-on", [](EchoSetup& s) { s.inclination = 90.5; },
         "inclination must be from 0 to 90"},
        {"negative opening", [](EchoSetup& s) { s.opening_angle = -1.0; },
         "opening_angle must be from 0 to 90"},
        {"inner beyond outer", [](EchoSetup& s) { s.inner_radius = 30.0; },
         "must not lie beyond outer_radius"},
        {"both units", [](EchoSetup& s) { s.inner_radius_rg = 100.0; },
         "inner_radius or inner_radius_rg"},
        {"negative radius", [](EchoSetup& s) { s.outer_radius = -1.0; },
         "outer_radius must be above 0"},
        {"lamp inside out", [](EchoSetup& s) { s.lamp_radius = -1.0; },
         "lamp_radius must be 0 or more"},
        {"zero step", [](EchoSetup& s) { s.delay_step = 0.0; }, "delay_step must be above 0"},
        {"too fine a delay step", [](EchoSetup& s) { s.delay_step = 0.01; },
         "too fine for this disc"},
        {"too many delay bins",
         [](EchoSetup& s) {
             s.delay_step = 0.1;
             s.delay_max = 200.0;
         },
         "at most 999"},
        {"too fine a velocity step", [](EchoSetup& s) { s.velocity_step = 1.0; },
         "too fine for this disc"},
        {"illumination beyond the model's", [](EchoSetup& s) { s.illumination_index = 11.0; },
         "illum_exponent must lie"},
    };
    for (const auto& c : cases) {
        EchoSetup s = ring(10.0, 30.0);
        s.inner_radius = 2.0;
        s.outer_radius = 20.0;
        c.change(s);
        std::string problem;
        echo_model(s, problem);
        EXPECT_NE(problem.find(c.message), std::string::npos) << c.what << ": " << problem;
    }
}

// An observation of one particle whose map is filled by hand.
struct HandMap {
    HandMap() {
        EchoSetup s = ring(10.0, 30.0);
        s.delay_step = 0.1;
        s.delay_max = 20.0;
        s.velocity_step = 100.0;
        s.velocity_max = 5000.0;
        model = model_of(s);
    }
    Observation observation() const { return Observation(model.params, model.observation, 1); }
    EchoModel model;
};

TEST(PhysicalEcho, WarnsWhenMoreThanATenthOfAPercentOfTheLightIsOffTheGrid) {
    // The delay grid holds model bins 1..200 (0 to 20 days); bin 250 lies beyond it.
    struct Case {
        double inside, beyond;
        bool warned;
    };
    const Case cases[] = {{9991.0, 9.0, false}, {9989.0, 11.0, true}, {1000.0, 0.0, false}};
    const HandMap hand;
    for (const auto& c : cases) {
        Observation o = hand.observation();
        o.map_cell(120, 500) = c.inside;
        o.map_cell(250, 500) = c.beyond;
        const PhysicalEcho e = physical_echo(o, hand.model);
        EXPECT_NEAR(e.delay_outside, c.beyond / (c.inside + c.beyond), 1e-12);
        EXPECT_EQ(e.warnings.size(), c.warned ? 1u : 0u) << c.beyond;
    }
    // Velocity bins 450..549 make up the grid (-5000 to 5000 km/s); bin 700 lies beyond.
    Observation o = hand.observation();
    o.map_cell(120, 500) = 990.0;
    o.map_cell(120, 700) = 10.0;
    const PhysicalEcho e = physical_echo(o, hand.model);
    EXPECT_NEAR(e.velocity_outside, 0.01, 1e-12);
    ASSERT_EQ(e.warnings.size(), 1u);
    EXPECT_NE(e.warnings[0].find("velocities beyond"), std::string::npos);
}

TEST(PhysicalEcho, HandFilledMapGivesUnitIntegralsOnBinCentres) {
    // Weights 1 and 3 at lags [12.0, 12.1) and [12.3, 12.4) days, velocities [0, 100) and
    // [-100, 0) km/s: Ψ(τ) = 0.25 / 0.1 and 0.75 / 0.1 per day, centroid 0.25 * 12.05 + 0.75 *
    // 12.35 = 12.275 days; Ψ(v) 0.75 / 100 at -50 km/s and 0.25 / 100 at 50.
    const HandMap hand;
    Observation o = hand.observation();
    o.map_cell(121, 500) = 1.0;
    o.map_cell(124, 499) = 3.0;
    const PhysicalEcho e = physical_echo(o, hand.model);
    EXPECT_DOUBLE_EQ(e.transfer_sum, 4.0);
    EXPECT_DOUBLE_EQ(e.delay_axis.centre[120], 12.05);
    EXPECT_NEAR(e.transfer_function[120], 2.5, 1e-12);
    EXPECT_NEAR(e.transfer_function[123], 7.5, 1e-12);
    EXPECT_NEAR(e.delay.centroid_lag, 12.275, 1e-9);
    const std::size_t zero = 50;  // the bin [0, 100) km/s
    EXPECT_NEAR(e.velocity_axis.centre[zero], 50.0, 1e-9);
    EXPECT_NEAR(e.line_profile[zero], 0.0025, 1e-12);
    EXPECT_NEAR(e.line_profile[zero - 1], 0.0075, 1e-12);
    EXPECT_NEAR(e.line.velocity_centroid, -25.0, 1e-9);
}

TEST(PhysicalEcho, WarnsOfCoarseStepsAtTheThreshold) {
    DiscParameters p;
    p.r_min = 100.0f;  // turn = kepler_k / 1000
    p.kepler_k = 49.9f;
    EXPECT_EQ(innermost_turn_problem(p), "");
    p.kepler_k = 50.1f;
    EXPECT_NE(innermost_turn_problem(p).find("innermost orbit turns 0.0501 rad"),
              std::string::npos);
    EXPECT_EQ(innermost_turn_problem(DiscParameters{}), "") << "the shipped disc turns 0.046";
}

}  // namespace
}  // namespace discsim

namespace discsim {
namespace {

TEST(ObservationWarnings, LightBeyondTheMapIsWeighedAfterTheFirstStep) {
    // With illum_exponent 0 every weight is 1, so the light beyond the map's delay bins is the
    // number of profiled particle-steps that missed them: every miss after the first step.
    DiscParameters params;
    params.r_max = 700.0f;
    params.view_tilt_deg = 60.0f;
    ObservationParameters op;
    op.illum_exponent = 0.0f;
    const int count = 2000;
    ParticleSet particles(count);
    DeviateStream stream(3);
    populate_disc(particles, params, stream);
    const StepConstants constants = derive_step_constants(params);
    Observation o(params, op, count);
    advance_particles_fast(particles, params, constants, stream, o);
    const std::uint64_t first_step_misses = o.delay_missed;
    EXPECT_EQ(o.delay_missed_weight, 0.0);
    for (int s = 0; s < 20; ++s)
        advance_particles_fast(particles, params, constants, stream, o);
    EXPECT_GT(o.delay_missed, first_step_misses);
    EXPECT_EQ(o.delay_missed_weight, static_cast<double>(o.delay_missed - first_step_misses));
}

TEST(ObservationWarnings, FireAtTheirThresholdsOnly) {
    struct Case {
        const char* what;
        double mapped, beyond;
        std::uint64_t profile_missed;
        std::size_t warnings;
    };
    // Three steps of 10 particles: 20 profiled particle-steps, so one missed is 5 %.
    const Case cases[] = {
        {"nothing off the grid", 1000.0, 0.0, 0, 0},
        {"0.09 % of the light beyond the delays", 9991.0, 9.0, 0, 0},
        {"0.11 % of the light beyond the delays", 9989.0, 11.0, 0, 1},
        {"a particle-step beyond the velocities", 1000.0, 0.0, 1, 1},
        {"both", 900.0, 100.0, 2, 2},
    };
    for (const auto& c : cases) {
        Observation o(DiscParameters{}, ObservationParameters{}, 10);
        o.map_cell(100, 500) = c.mapped;
        o.delay_missed_weight = c.beyond;
        o.steps = 3;
        o.profile_missed = c.profile_missed;
        EXPECT_EQ(observation_warnings(DiscParameters{}, o).size(), c.warnings) << c.what;
    }
}

}  // namespace
}  // namespace discsim
