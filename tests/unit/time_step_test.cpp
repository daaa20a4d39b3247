#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "model/phase_wrap.h"
#include "model/population.h"
#include "model/time_step.h"

namespace discsim {
namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// One particle on an untilted orbit with node 0, so its sky position is its orbit position.
ParticleSet flat_particle(float radius, float phase, const DiscParameters& params = {}) {
    ParticleSet p(1);
    p.radius[1] = radius;
    p.phase[1] = phase;
    p.angular_speed[1] = kepler_angular_speed(params.kepler_k, radius);
    p.cos_incl[1] = 1.0f;
    p.cos_node[1] = 1.0f;
    return p;
}

bool same_position(const Mt19937Block& engine, std::uint32_t seed, int words) {
    std::mt19937 reference(seed);
    reference.discard(static_cast<unsigned long long>(words));
    return engine == reference;
}

// One particle placed by hand with no angular speed, so that the step draws it where it stands.
ParticleSet placed_particle(float radius, float phase, float sin_incl, float cos_incl,
                            float sin_node, float cos_node) {
    ParticleSet p(1);
    p.radius[1] = radius;
    p.phase[1] = phase;
    p.sin_incl[1] = sin_incl;
    p.cos_incl[1] = cos_incl;
    p.sin_node[1] = sin_node;
    p.cos_node[1] = cos_node;
    return p;
}

TEST(TimeStep, KnownGeometricCasesWithTheShippedView) {
    // Worked out by hand: the shipped view is tilted 3 degrees, cos and sin of which round to
    // 0.99862951 and 0.0523359552; the source point stands at (-70, 0, 0).
    struct Case {
        const char* name;
        float phase, sin_incl, cos_incl, sin_node, cos_node;
        float height, orbit_x, orbit_y, screen_x, screen_y, source_dist;
    };
    const float quarter = 1.57079637f;  // the float nearest pi / 2
    const Case cases[] = {
        {"flat orbit at phase 0: on the x axis, 170 from the source", 0.0f, 0, 1, 0, 1, 0.0f,
         100.0f, 0.0f, 100.0f, 0.0f, 170.0f},
        {"node turned a quarter: on the y axis, foreshortened by the view", 0.0f, 0, 1, 1, 0, 0.0f,
         100.0f, 0.0f, 0.0f, 99.8629532f, 122.065559f},
        {"orbit on edge, a quarter turn on: straight up, seen through the view's sine", quarter, 1,
         0, 0, 1, 100.0f, -4.37113886e-06f, 0.0f, -4.37113886e-06f, 5.23359537f, 122.065552f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSet p =
            placed_particle(100.0f, c.phase, c.sin_incl, c.cos_incl, c.sin_node, c.cos_node);
        const DiscParameters params;
        DeviateStream stream(1u);
        advance_particles(p, params, derive_step_constants(params), stream);
        EXPECT_EQ(p.phase[1], c.phase);
        EXPECT_EQ(p.height[1], c.height);
        EXPECT_EQ(p.orbit_x[1], c.orbit_x);
        EXPECT_EQ(p.orbit_y[1], c.orbit_y);
        EXPECT_EQ(p.screen_x[1], c.screen_x);
        EXPECT_EQ(p.screen_y[1], c.screen_y);
        EXPECT_EQ(p.source_dist[1], c.source_dist);
        EXPECT_EQ(p.angular_speed[1], 0.0299999993f);  // 30 / 100^1.5, for the next step
    }
}

TEST(TimeStep, TheSourceDistanceMeasuresAllThreeAxesAndTheSofteningInQuadrature) {
    // A particle at (0, 0, 0) of the disc frame: its distance from the source point is the
    // source's own distance from the centre, with its height and the softening in quadrature.
    struct Case {
        const char* name;
        float azimuth_deg, height, softening;
        float expected;
    };
    const Case cases[] = {
        {"source on the x axis", 0.0f, 0.0f, 0.0f, 70.0f},
        {"source on the y axis", 90.0f, 0.0f, 0.0f, 70.0f},
        {"raised source: 70, 24, 74", 0.0f, 24.0f, 0.0f, 74.0f},
        {"softening 24 on top of 70 makes 74", 0.0f, 0.0f, 24.0f, 74.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiscParameters params;
        params.source_azimuth_deg = c.azimuth_deg;
        params.source_height = c.height;
        params.softening = c.softening;
        ParticleSet at_centre = placed_particle(1.0e-30f, 0.0f, 0, 1, 0, 1);  // at the centre
        DeviateStream stream(1u);
        advance_particles(at_centre, params, derive_step_constants(params), stream);
        EXPECT_NEAR(at_centre.source_dist[1], c.expected, 1e-4f);
    }
    // A particle at (0, 100) of the disc frame (its node turned a quarter) and the source at
    // azimuth 90, (0, -70): 170 apart.
    DiscParameters params;
    params.source_azimuth_deg = 90.0f;
    ParticleSet p = placed_particle(100.0f, 0.0f, 0, 1, 1, 0);
    DeviateStream stream(1u);
    advance_particles(p, params, derive_step_constants(params), stream);
    EXPECT_NEAR(p.source_dist[1], 170.0f, 1e-4f);
}

TEST(TimeStep, RadiusEvolution) {
    struct Case {
        const char* name;
        float drift_rate, respawn_spread, expansion_rate;
        float radius_before;
        float radius_after;
        int deviates;
        float speed_after;  // 30 / radius_after^1.5, worked out by hand
    };
    const float r = 76.0f;
    const Case cases[] = {
        {"shipped values keep an inner particle", 0, 0, 0, 75.0f, 75.0f, 1, 0.0461880229f},
        {"shipped values keep an outer particle", 0, 0, 0, 300.0f, 300.0f, 1, 0.00577350287f},
        {"drift above the threshold", 0.01f, 0, 0, r, 75.9655914f, 1, 0.0453101881f},
        {"drift below r_min respawns at exactly r_max", 0.5f, 0, 0, r, 300.0f, 2, 0.00577350287f},
        {"NaN radius is respawned", 0, 0, 0, nan_f, 300.0f, 2, 0.00577350287f},
        {"zero expansion changes nothing", 0, 0, 0.0f, 120.0f, 120.0f, 1, 0.0228217728f},
        {"negative expansion changes nothing", 0, 0, -3.0f, 120.0f, 120.0f, 1, 0.0228217728f},
        {"expansion scales the radius", 0, 0, 2.0f, 100.0f, 120.0f, 1, 0.0228217728f},
        // Respawned first at 300, then expanded: (2 * 300 / 1000 + 1) * 300. Expanded first,
        // 74 would grow past the threshold and stay.
        {"a respawned particle is expanded from r_max", 0, 0, 2.0f, 74.0f, 480.0f, 2,
         0.00285272161f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiscParameters params;
        params.drift_rate = c.drift_rate;
        params.respawn_spread = c.respawn_spread;
        params.expansion_rate = c.expansion_rate;
        ParticleSet p = flat_particle(c.radius_before, 0.5f, params);
        const float phase_before = p.phase[1];
        const float speed_before = p.angular_speed[1];
        DeviateStream stream(3u);
        advance_particles(p, params, derive_step_constants(params), stream);
        EXPECT_EQ(p.radius[1], c.radius_after);
        EXPECT_EQ(p.angular_speed[1], c.speed_after);
        if (!std::isnan(c.radius_before)) {  // a NaN radius leaves a NaN speed, and so phase
            EXPECT_EQ(p.phase[1], phase_before + speed_before);
        }
        EXPECT_TRUE(same_position(stream.engine(), 3u, c.deviates));
    }
}

TEST(TimeStep, TheRespawnThresholdIsKeptInDoublePrecision) {
    // Seed 2's first two words are 1872583848 and 794921487. With respawn_spread 0.5 the first
    // makes the threshold (u - 0.5) * 75 * 0.5 + 75 = 72.599808848..., which rounds down to the
    // float 72.5998077: that float lies below the threshold and respawns, although it equals
    // the threshold rounded to float. The second deviate puts it back at 252.762314.
    struct Case {
        const char* name;
        float radius_before, radius_after;
        int deviates;
    };
    const Case cases[] = {
        {"the float just below the threshold respawns", 72.5998077f, 252.762314f, 2},
        {"the next float up stays", 72.5998154f, 72.5998154f, 1},
    };
    DiscParameters params;
    params.respawn_spread = 0.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSet p = flat_particle(c.radius_before, 0.0f, params);
        DeviateStream stream(2u);
        advance_particles(p, params, derive_step_constants(params), stream);
        EXPECT_EQ(p.radius[1], c.radius_after);
        EXPECT_TRUE(same_position(stream.engine(), 2u, c.deviates));
    }
}

TEST(TimeStep, RespawnSpreadPutsTheThresholdOnBothSidesOfRMin) {
    // Over many seeds the threshold, spread by +-0.25 r_min, falls on both sides of 75; a
    // respawned particle lands within +-0.25 r_max of r_max and took a second deviate.
    DiscParameters params;
    params.respawn_spread = 0.5f;
    int respawned = 0;
    for (std::uint32_t seed = 0; seed < 64; ++seed) {
        ParticleSet p = flat_particle(75.0f, 0.0f, params);
        DeviateStream stream(seed);
        advance_particles(p, params, derive_step_constants(params), stream);
        if (p.radius[1] != 75.0f) {
            ++respawned;
            EXPECT_GE(p.radius[1], 225.0f);
            EXPECT_LT(p.radius[1], 375.0f);
            EXPECT_TRUE(same_position(stream.engine(), seed, 2));
        } else {
            EXPECT_TRUE(same_position(stream.engine(), seed, 1));
        }
    }
    EXPECT_GT(respawned, 0);
    EXPECT_LT(respawned, 64);
}

TEST(TimeStep, OneDeviatePerParticlePerStepWithTheShippedValues) {
    const DiscParameters params;
    ParticleSet p;
    DeviateStream stream(8u);
    populate_disc(p, params, stream);
    const StepConstants c = derive_step_constants(params);
    for (int step = 0; step < 3; ++step)
        advance_particles(p, params, c, stream);
    EXPECT_TRUE(same_position(stream.engine(), 8u, 40000 + 3 * 10000));
}

TEST(TimeStep, SofteningBoundsTheSourceDistanceFromBelow) {
    DiscParameters params;
    params.r_min = 60.0f;  // orbits that cross the source point's radius of 70
    params.r_max = 80.0f;
    params.softening = 5.0f;
    ParticleSet p(200);
    DeviateStream stream(21u);
    populate_disc(p, params, stream);
    const StepConstants c = derive_step_constants(params);
    float nearest = std::numeric_limits<float>::infinity();
    for (int step = 0; step < 1500; ++step) {
        advance_particles(p, params, c, stream);
        for (int k = 1; k <= p.count; ++k)
            nearest = std::min(nearest, p.source_dist[k]);
    }
    EXPECT_GE(nearest, 5.0f);
    EXPECT_LT(nearest, 6.0f);  // some particle did pass close by
}

TEST(PhaseWrap, APhaseAtOrPastAFullTurnComesBackIntoRange) {
    const float just_below = std::nextafter(static_cast<float>(6.283185308), 0.0f);
    const float cases[] = {just_below, static_cast<float>(6.283185308), 100.0f, 1048576.0f, 3.0e7f};
    for (const float start : cases) {
        SCOPED_TRACE(start);
        const DiscParameters params;
        ParticleSet p = flat_particle(75.0f, start);
        const float speed = p.angular_speed[1];
        DeviateStream stream(1u);
        const StepConstants c = derive_step_constants(params);
        advance_particles(p, params, c, stream);
        const float first = p.phase[1];
        EXPECT_GE(first, 0.0f);
        EXPECT_LT(static_cast<double>(first), 6.283185308);
        EXPECT_EQ(p.angular_speed[1], speed);
        // Back in range the particle takes its whole angular speed again instead of freezing.
        advance_particles(p, params, c, stream);
        EXPECT_NEAR(p.phase[1] - first, speed, 1e-6f);
    }
}

TEST(PhaseWrap, PhasesStayInRangeOverALongStretch) {
    const DiscParameters params;
    ParticleSet p(100);
    DeviateStream stream(31u);
    populate_disc(p, params, stream);
    const StepConstants c = derive_step_constants(params);
    for (int step = 0; step < 20000; ++step) {
        advance_particles(p, params, c, stream);
        for (int k = 1; k <= p.count; ++k) {
            ASSERT_GE(p.phase[k], 0.0f);
            ASSERT_LT(static_cast<double>(p.phase[k]), 6.283185308) << "step " << step;
        }
    }
}

TEST(PhaseWrap, TheWrappedPhaseIsTheFloorFormulaRoundedOnce) {
    // p - floor(p / 6.283185308) * 6.283185308 in double, rounded once to float, worked out by
    // hand for each phase. Other reductions give other floats: fmod gives 1.31529605e-05 for
    // 182.212387, and the subtraction done in float gives 0 for the float nearest 2 pi.
    struct Case {
        float phase;
        float wrapped;
    };
    const Case cases[] = {
        {6.28318548f, 0x1.75b756p-23f},  // the float nearest 2 pi: 1.74025146e-07
        {6.29284811f, 0x1.3ca176p-7f},   // seed 1's first particle after two steps
        {182.212387f, 0x1.b95714p-17f},  // 1.31529614e-05
        {100.0f, 0x1.702460p+2f},        // 5.75222015
        {1048576.0f, 0x1.58c508p-2f},    // 0.336689115
        {3.0e7f, 0x1.d5e530p+0f},        // 1.83552837
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrap_phase(c.phase), c.wrapped) << c.phase;
}

TEST(PhaseWrap, ARunWrapsThePhaseOnTheStepThatCompletesTheTurn) {
    // Seed 1's first particle: phase 6.26549673, angular speed 0.0136756189. Two steps take it
    // to 6.29284811, past the turn, which wraps to 0.00966280233.
    ParticleSet p(1);
    DeviateStream stream(1u);
    const DiscParameters params;
    populate_disc(p, params, stream);
    ASSERT_EQ(p.phase[1], 6.26549673f);
    const StepConstants c = derive_step_constants(params);
    advance_particles(p, params, c, stream);
    EXPECT_EQ(p.phase[1], 6.27917242f);
    advance_particles(p, params, c, stream);
    EXPECT_EQ(p.phase[1], 0x1.3ca176p-7f);
}

TEST(PhaseWrap, PhasesBelowAFullTurnPassUnchanged) {
    for (const float phase : {0.0f, 1.0f, 6.28318f, -2.0f})
        EXPECT_EQ(wrap_phase(phase), phase);
    EXPECT_TRUE(std::isnan(wrap_phase(nan_f)));
}

// FNV-1a over the bytes of every array: any change of any stored bit changes it.
std::uint64_t digest(const ParticleSet& p) {
    std::uint64_t h = 1469598103934665603ull;
    for (const auto& array : ParticleSet::all) {
        for (const float v : p.*array.member) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            for (int b = 0; b < 4; ++b) {
                h ^= (bits >> (8 * b)) & 0xFFu;
                h *= 1099511628211ull;
            }
        }
    }
    return h;
}

TEST(Determinism, WholeStateAfterManyStepsMatchesItsKnownDigest) {
    const DiscParameters params;
    ParticleSet p;
    DeviateStream stream(1u);
    populate_disc(p, params, stream);
    const StepConstants c = derive_step_constants(params);
    for (int step = 0; step < 300; ++step)
        advance_particles(p, params, c, stream);
    EXPECT_EQ(digest(p), 0xc40895f69552e1f7ull) << std::hex << digest(p);
}

}  // namespace
}  // namespace discsim
