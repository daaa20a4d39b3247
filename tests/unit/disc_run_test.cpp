/*
 * Checks that a DiscRun follows the free step functions exactly: a Reference state and surface,
 * started by start_disc and stepped by run_step or run_step_plain, must match the run after the
 * same steps, with and without an observer. Further tests check that a given seed is the one used
 * and reported, that without one the run takes a clock seed, and that a run given a caller's
 * surface draws on it. same_run and same_observation do the comparing.
 */
#include "render/disc_run.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "render/run_comparison.h"
#include "render/run_step.h"
#include "render/start_up.h"

namespace discsim {
namespace {

// A state and surface started and stepped by the step functions themselves, to hold a run to.
struct Reference {
    Reference(const DiscParameters& params, std::uint32_t seed,
              const std::optional<ObservationParameters>& observer) {
        // The members below are built before this body runs, so state and surface exist here; the
        // observation is built after start_disc, from the parameters the started state holds.
        start_disc(*state, *surface, params, seed);
        if (observer) observation = std::make_unique<Observation>(state->params, *observer);
    }
    std::unique_ptr<Surface> surface = std::make_unique<Surface>();
    std::unique_ptr<DiscState> state = std::make_unique<DiscState>();
    std::unique_ptr<Observation> observation;
};

// A tilt of 40 away from the shipped values, so that params() reporting 40 shows the run kept the
// values it was given.
DiscParameters tilted() {
    DiscParameters p;
    p.view_tilt_deg = 40.0f;
    p.drift_rate = 0.02f;
    return p;
}

TEST(DiscRun, StepsAsTheStepFunctionsWithAndWithoutTheObserver) {
    ObservationParameters noisy;
    noisy.noise_amplitude = 30.0f;
    noisy.illum_exponent = 1.0f;
    // Four pairings: no observer or a noisy one, each stepped 60 times by step and by step_plain.
    for (const auto& observer : {std::optional<ObservationParameters>(), std::optional(noisy)}) {
        for (const bool plain : {false, true}) {
            DiscRun run(tilted(), 31u, observer);
            Reference ref(tilted(), 31u, observer);
            ASSERT_EQ(run.observation() != nullptr, observer.has_value());
            for (int i = 0; i < 60; ++i) {
                if (plain) {
                    run.step_plain();
                    ref.observation ? run_step_plain(*ref.state, *ref.surface, *ref.observation)
                                    : run_step_plain(*ref.state, *ref.surface);
                } else {
                    run.step();
                    ref.observation ? run_step(*ref.state, *ref.surface, *ref.observation)
                                    : run_step(*ref.state, *ref.surface);
                }
            }
            const char* what = plain ? "step_plain" : "step";
            EXPECT_TRUE(same_run(run.state(), run.surface(), *ref.state, *ref.surface)) << what;
            if (observer) {
                // The observation counts one step for each call, so 60 calls give 60.
                EXPECT_EQ(run.observation()->steps, 60u) << what;
                EXPECT_TRUE(same_observation(*run.observation(), *ref.observation)) << what;
            }
        }
    }
}

TEST(DiscRun, AGivenSeedIsTheOneUsedAndReported) {
    // The smallest seeds and the largest 32-bit one.
    for (const std::uint32_t seed : {0u, 1u, 0xFFFFFFFFu}) {
        DiscRun run(tilted(), seed);
        Reference ref(tilted(), seed, std::nullopt);
        EXPECT_EQ(run.seed(), seed);
        EXPECT_TRUE(same_run(run.state(), run.surface(), *ref.state, *ref.surface)) << seed;
        EXPECT_EQ(run.params().view_tilt_deg, 40.0f);
    }
}

TEST(DiscRun, WithoutASeedTheClocksIsUsedAndReported) {
    const std::uint32_t before = seed_of_clock();
    DiscRun run(tilted(), std::nullopt);
    const std::uint32_t after = seed_of_clock();
    // The clock seed is only known to lie between readings taken just before and after
    // construction, so the reference is rebuilt from the reported seed.
    EXPECT_GE(run.seed(), before);
    EXPECT_LE(run.seed(), after);
    Reference ref(tilted(), run.seed(), std::nullopt);
    EXPECT_TRUE(same_run(run.state(), run.surface(), *ref.state, *ref.surface));
}

TEST(DiscRun, DrawsOnTheCallersSurfaceWhenGivenOne) {
    auto surface = std::make_unique<Surface>();
    DiscRun run(*surface, tilted(), 8u);
    EXPECT_EQ(&run.surface(), surface.get());
    DiscRun own(tilted(), 8u);
    for (int i = 0; i < 5; ++i) {
        run.step();
        own.step();
    }
    // The caller's surface must hold what a run with its own surface drew, showing that the
    // drawing went there.
    EXPECT_TRUE(same_run(run.state(), *surface, own.state(), own.surface()));
}

}  // namespace
}  // namespace discsim
