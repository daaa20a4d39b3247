// The cost of the observer: the plain step with and without it, in ns per particle-step.
#include <benchmark/benchmark.h>

#include <memory>

#include "presentation/run_step.h"
#include "presentation/start_up.h"

namespace {

using namespace discsim;

struct ObservedFixture {
    ObservedFixture() { start_disc(*state, *surface, DiscParameters{}, 12345u); }
    std::unique_ptr<Surface> surface = std::make_unique<Surface>();
    std::unique_ptr<DiscState> state = std::make_unique<DiscState>();
    Observation observation{state->params, ObservationParameters{}, state->particles.count};
};

// Marks the run failed unless the observation holds every particle-step of the run and a mean
// delay within the disc's range (0 next to the source, about 500 on the far side).
void check_observation(benchmark::State& bs, const Observation& o) {
    const auto steps = static_cast<std::uint64_t>(bs.iterations());
    if (o.steps != steps || o.delay_count != steps * particle_count) {
        bs.SkipWithError("the observer missed steps or particles");
    } else if (!(o.mean_delay > 0.0 && o.mean_delay < 600.0)) {
        bs.SkipWithError("the mean delay lies outside the disc");
    }
}

void per_particle_step(benchmark::State& bs) {
    bs.counters["ns_per_particle_step"] =
        benchmark::Counter(static_cast<double>(bs.iterations()) * particle_count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The plain step alone, as --observe runs it when not observing.
void BM_plain_advance(benchmark::State& bs) {
    ObservedFixture f;
    for (auto _ : bs) {
        advance_particles(f.state->particles, f.state->params, f.state->constants, f.state->stream);
        benchmark::ClobberMemory();
    }
    per_particle_step(bs);
}
BENCHMARK(BM_plain_advance);

void BM_plain_advance_observed(benchmark::State& bs) {
    ObservedFixture f;
    for (auto _ : bs) {
        advance_particles(f.state->particles, f.state->params, f.state->constants, f.state->stream,
                          f.observation);
        benchmark::ClobberMemory();
    }
    check_observation(bs, f.observation);
    // With the shipped parameters nothing respawns, so the observer's deviates change nothing:
    // the particles end as the plain step leaves them.
    ObservedFixture plain;
    for (benchmark::IterationCount i = 0; i < bs.iterations(); ++i) {
        advance_particles(plain.state->particles, plain.state->params, plain.state->constants,
                          plain.state->stream);
    }
    for (const auto& array : ParticleSet::all) {
        if (f.state->particles.*array.member != plain.state->particles.*array.member) {
            bs.SkipWithError("the observed step moved the particles differently");
            break;
        }
    }
    per_particle_step(bs);
}
BENCHMARK(BM_plain_advance_observed);

// Whole headless steps (advance and draw) with the observer, to compare with BM_full_step.
void BM_full_step_observed(benchmark::State& bs) {
    ObservedFixture f;
    for (auto _ : bs) {
        run_step(*f.state, *f.surface, f.observation);
        benchmark::ClobberMemory();
    }
    check_observation(bs, f.observation);
    per_particle_step(bs);
}
BENCHMARK(BM_full_step_observed);

}  // namespace
