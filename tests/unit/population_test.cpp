/*
 * Tests how populate_disc fills a ParticleSet from a DeviateStream: four deviates per particle,
 * taken as radius, phase, node and tilt, with the orbit arrays set for slots 1 to count while
 * every position array and slot 0 stay at zero. place_particle is driven directly with chosen
 * deviates to reach the ends of each range. Equal seeds must give equal populations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/population.h"
#include "support/float_text.h"

namespace discsim {
namespace {

// The arrays that populate_disc must leave untouched.
std::vector<const std::vector<float>*> unset_arrays(const ParticleSet& p) {
    // The ten position and projection arrays, which must still be all zero after populate_disc.
    return {&p.orbit_x,  &p.orbit_y,  &p.height,      &p.sky_x,         &p.sky_y,
            &p.screen_x, &p.screen_y, &p.source_dist, &p.prev_screen_x, &p.prev_screen_y};
}

TEST(Population, TakesExactlyFourDeviatesPerParticle) {
    ParticleSet particles;
    DeviateStream stream(7u);
    populate_disc(particles, DiscParameters{}, stream);
    // The stream's engine must equal a std::mt19937 with the same seed after 40000 discarded
    // words, which is four words per particle if the default set holds 10000.
    std::mt19937 reference(7u);
    reference.discard(40000);
    EXPECT_TRUE(stream.engine() == reference);
}

TEST(Population, DeviatesGoToRadiusPhaseNodeAndTiltInThatOrder) {
    // Seed 5489's first eight words, worked out by hand: radius u1 * 225 + 75, phase
    // u2 * 6.283185308, node u3 * 3.141592654 and tilt (2 u4 - 1) * 25 degrees, each angle rounded
    // to float before its sine and cosine are taken.
    struct Expected {
        float radius, phase, sin_incl, cos_incl, sin_node, cos_node;
    };
    const Expected expected[] = {
        {258.312836f, 0.851227105f, 0.288203448f, 0.957569182f, 0.291661531f, -0.956521571f},
        {103.572029f, 6.08757591f, -0.241046235f, 0.970513642f, 0.268791169f, -0.963198483f},
    };
    // Two particles; slot 0 goes unused, so the first four words go to slot 1 and the next four to
    // slot 2.
    ParticleSet drawn(2);
    DeviateStream stream(5489u);
    populate_disc(drawn, DiscParameters{}, stream);
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        const Expected& e = expected[k - 1];
        EXPECT_EQ(drawn.radius[k], e.radius);
        EXPECT_EQ(drawn.phase[k], e.phase);
        EXPECT_EQ(drawn.sin_incl[k], e.sin_incl);
        EXPECT_EQ(drawn.cos_incl[k], e.cos_incl);
        EXPECT_EQ(drawn.sin_node[k], e.sin_node);
        EXPECT_EQ(drawn.cos_node[k], e.cos_node);
    }
}

TEST(Population, SameSeedSamePopulationOtherSeedAnother) {
    ParticleSet a;
    ParticleSet b;
    ParticleSet c;
    DeviateStream sa(42u);
    DeviateStream sb(42u);
    DeviateStream sc(43u);
    populate_disc(a, DiscParameters{}, sa);
    populate_disc(b, DiscParameters{}, sb);
    populate_disc(c, DiscParameters{}, sc);
    EXPECT_EQ(a.radius, b.radius);
    EXPECT_EQ(a.phase, b.phase);
    EXPECT_EQ(a.sin_node, b.sin_node);
    EXPECT_NE(a.radius, c.radius);
}

TEST(Population, SetsOnlyTheOrbitArraysAndNeverSlotZero) {
    ParticleSet p;
    DeviateStream stream(5u);
    populate_disc(p, DiscParameters{}, stream);
    for (const auto* array : unset_arrays(p)) {
        for (float v : *array)
            ASSERT_EQ(v, 0.0f);
    }
    for (const auto* array : {&p.radius, &p.phase, &p.angular_speed, &p.sin_incl, &p.cos_incl,
                              &p.sin_node, &p.cos_node}) {
        EXPECT_EQ((*array)[0], 0.0f);
    }
}

TEST(Population, ValuesLieInTheirRanges) {
    ParticleSet p;
    DeviateStream stream(11u);
    populate_disc(p, DiscParameters{}, stream);
    // The bounds use the same 3.141592654 as the tilt formula, and nextafter below lets each bound
    // slip one float step for its own rounding.
    const float max_sin = static_cast<float>(std::sin(25.0 * 3.141592654 / 180.0));
    const float min_cos = static_cast<float>(std::cos(25.0 * 3.141592654 / 180.0));
    // Slot 0 is skipped; particles run from 1 to count inclusive.
    for (int k = 1; k <= p.count; ++k) {
        ASSERT_GE(p.radius[k], 75.0f);
        ASSERT_LE(p.radius[k], 300.0f);
        ASSERT_GE(p.phase[k], 0.0f);
        ASSERT_LE(p.phase[k], 6.2831855f);
        // Kepler: 30 / r^1.5, rounded once to float (on 75..300 pow gives the same floats).
        ASSERT_EQ(p.angular_speed[k],
                  static_cast<float>(30.0 / std::pow(static_cast<double>(p.radius[k]), 1.5)));
        ASSERT_LE(std::fabs(p.sin_incl[k]), std::nextafter(max_sin, 1.0f));
        ASSERT_GE(p.cos_incl[k], std::nextafter(min_cos, 0.0f));
        ASSERT_LE(p.cos_incl[k], 1.0f);
        ASSERT_GE(p.sin_node[k], 0.0f);  // node over half a turn only
    }
}

TEST(Population, RoundingReachesTheUpperEndsTheDeviatesNeverReach) {
    const double top = 1.0 - 0x1p-32;  // the largest deviate
    ParticleSet p(1);
    place_particle(p, 1, DiscParameters{}, top, top, top, top);
    // 0.99999999977 * 225 + 75 is 299.99999995, which rounds to the float 300 although the deviate
    // never reaches 1.
    EXPECT_EQ(p.radius[1], 300.0f);
    EXPECT_EQ(p.phase[1], 6.28318548f);  // the float nearest 2 pi
    // The node rounds to the float nearest pi and the tilt to the float nearest +25 degrees.
    EXPECT_EQ(p.cos_node[1], -1.0f);
    EXPECT_EQ(p.sin_incl[1], 0.42261827f);
}

TEST(Population, AngularSpeedAtTheEdgesOfTheDisc) {
    struct Case {
        double u1;
        float radius;
        const char* speed;  // seven significant digits
    };
    // 30 / 75^1.5 = 0.04618802 and 30 / 300^1.5 = 0.005773503; the other three deviates are held
    // at 0.5 because only the radius sets the speed.
    for (const Case c :
         {Case{0.0, 75.0f, "0.04618802"}, Case{1.0 - 0x1p-32, 300.0f, "0.005773503"}}) {
        ParticleSet p(1);
        place_particle(p, 1, DiscParameters{}, c.u1, 0.5, 0.5, 0.5);
        EXPECT_EQ(p.radius[1], c.radius);
        EXPECT_EQ(seven_digits(p.angular_speed[1]), c.speed);
    }
}

}  // namespace
}  // namespace discsim
