// What bounds the observed fast step, part by part, in ns per particle-step: the sums that must
// be added in particle order (the single-precision line profile, the double delay sum and the
// velocity-delay map's 8 MB of cells), timed alone over the bins and weights of a real step, and
// the floor they set under the whole observed step.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

#include "model/time_step_fast.h"
#include "model/vector_kernels.h"
#include "render/run_step.h"
#include "render/start_up.h"
#include "thread_cpu_time.h"

namespace {

using namespace discsim;

// A disc observed for a few hundred steps, and its last step's bins and weights as the lanes
// leave them for the in-order sums.
struct ObservedRun {
    ObservedRun() {
        start_disc(*state, *surface, DiscParameters{}, 12345u);
        for (int i = 0; i < 300; ++i)
            run_step(*state, *surface, *observation);
        const Observation& o = *observation;
        for (int k = 1; k <= particle_count; ++k) {
            const auto c = static_cast<std::size_t>((k - 1) / observed_chunk);
            const int i = (k - 1) % observed_chunk;
            if (chunks.size() <= c) chunks.emplace_back();
            chunks[c].profile_bin[i] =
                fillable_profile_bin(o.los_velocity[k], o.params.velocity_span);
            chunks[c].delay_bin[i] = fillable_delay_bin(o.delay[k], o.source_depth);
            chunks[c].weight[i] =
                illumination_weight(state->particles.source_dist[k], o.params.illum_exponent);
        }
    }

    // What the kernels hand the in-order sums.
    ObservedKernelArgs args(ObservedStep& observed) {
        ObservedKernelArgs a{};
        a.step.count = particle_count;
        a.step.source_dist = state->particles.source_dist.data();
        a.observation = observation.get();
        a.observed = &observed;
        a.delay = observation->delay.data();
        a.weight_power = 2;
        return a;
    }

    std::unique_ptr<Surface> surface = std::make_unique<Surface>();
    std::unique_ptr<DiscState> state = std::make_unique<DiscState>();
    std::unique_ptr<Observation> observation =
        std::make_unique<Observation>(state->params, ObservationParameters{}, particle_count);
    std::vector<ObservedChunk> chunks;
};

void per_particle_step(benchmark::State& bs) {
    bs.counters["ns_per_particle_step"] =
        benchmark::Counter(static_cast<double>(bs.iterations()) * particle_count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The whole in-order pass of one step: profile, delay sum, histogram, map and counters.
void BM_observation_sums(benchmark::State& bs) {
    ObservedRun s;
    ObservedStep observed(*s.observation);
    const ObservedKernelArgs a = s.args(observed);
    for (auto _ : bs) {
        for (std::size_t c = 0; c < s.chunks.size(); ++c) {
            const int first = 1 + static_cast<int>(c) * observed_chunk;
            const int end = std::min(first + observed_chunk, particle_count + 1);
            add_observations_in_order(a, first, end, s.chunks[c]);
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(observed.delay_sum);
    per_particle_step(bs);
}
BENCHMARK(BM_observation_sums);

// The delay sum alone: one double addition after another, each waiting for the last.
void BM_delay_sum_chain(benchmark::State& bs) {
    ObservedRun s;
    const float* delay = s.observation->delay.data();
    double sum = 0.0;
    for (auto _ : bs) {
        for (int k = 1; k <= particle_count; ++k)
            sum += delay[k];
        benchmark::DoNotOptimize(sum);
    }
    per_particle_step(bs);
}
BENCHMARK(BM_delay_sum_chain);

// The map's cells alone, each particle's weight added to its cell in particle order: the cells
// a step touches against the caches.
void BM_map_adds(benchmark::State& bs) {
    ObservedRun s;
    std::vector<std::size_t> cell;
    std::vector<double> weight;
    for (const ObservedChunk& c : s.chunks) {
        for (int i = 0; i < observed_chunk; ++i) {
            if (c.profile_bin[i] < 0 || c.delay_bin[i] < 0) continue;
            cell.push_back(static_cast<std::size_t>(c.profile_bin[i]) * histogram_slots +
                           static_cast<std::size_t>(c.delay_bin[i]));
            weight.push_back(c.weight[i]);
        }
    }
    double* map = s.observation->velocity_delay.data();
    for (auto _ : bs) {
        for (std::size_t i = 0; i < cell.size(); ++i)
            map[cell[i]] += weight[i];
        benchmark::ClobberMemory();
    }
    bs.counters["cells_per_step"] = static_cast<double>(cell.size());
    per_particle_step(bs);
}
BENCHMARK(BM_map_adds);

// The floor under the observed fast step: the unobserved fast step (advance and draw) followed by
// the in-order sums of a real observed step (its bins and weights, into a map of its own, which
// competes with the picture for the caches as the observer's does), beside the unobserved and the
// observed fast step themselves, each on a disc of its own, timed in turns by processor time.
// What the observed step costs above the floor is the lanes' share of the observer: depths,
// velocities, delays, bins, weights, the four extra words a particle and the map prefetches.
void BM_observed_step_floor(benchmark::State& bs) {
    ObservedRun observed;  // observed for a few hundred steps: the chunks are its last step's
    ObservedRun unobserved;
    ObservedRun floor;
    ObservedStep floor_sums(*floor.observation);
    floor_sums.profiling = true;
    const ObservedKernelArgs sums = floor.args(floor_sums);
    const auto add_sums = [&] {
        for (std::size_t c = 0; c < observed.chunks.size(); ++c) {
            const int first = 1 + static_cast<int>(c) * observed_chunk;
            const int end = std::min(first + observed_chunk, particle_count + 1);
            add_observations_in_order(sums, first, end, observed.chunks[c]);
        }
    };
    const std::function<void()> cases[] = {
        [&] { run_step(*unobserved.state, *unobserved.surface); },
        [&] {
            run_step(*floor.state, *floor.surface);
            add_sums();
        },
        [&] { run_step(*observed.state, *observed.surface, *observed.observation); },
    };
    double ns[3] = {};
    long steps = 0;
    for (auto _ : bs) {
        for (int c = 0; c < 3; ++c) {
            cases[c]();  // untimed: after another case's steps the caches hold its arrays
            const double start = thread_cpu_ns();
            for (int i = 0; i < 8; ++i)
                cases[c]();
            ns[c] += thread_cpu_ns() - start;
        }
        steps += 8;
    }
    const double particle_steps = static_cast<double>(steps) * particle_count;
    bs.counters["fast_unobserved"] = ns[0] / particle_steps;
    bs.counters["floor"] = ns[1] / particle_steps;
    bs.counters["fast_observed"] = ns[2] / particle_steps;
    bs.counters["floor_over_unobserved"] = ns[1] / ns[0];
    bs.counters["observed_over_unobserved"] = ns[2] / ns[0];
}
BENCHMARK(BM_observed_step_floor)->Unit(benchmark::kMillisecond);

}  // namespace
