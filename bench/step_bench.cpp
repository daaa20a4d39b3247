// Costs of the step's parts on the plain and the fast (vector) paths, reported as nanoseconds
// per particle-step. Each benchmark checks after timing that the path it timed gives the plain
// result, and takes the particle count as its argument so that the compiler cannot fold it in.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "model/time_step_fast.h"
#include "render/frame_drawing.h"
#include "render/frame_drawing_fast.h"
#include "render/run_comparison.h"
#include "render/run_step.h"
#include "render/start_up.h"
#include "thread_cpu_time.h"

namespace {

using namespace discsim;

// The values a disc is started with and observed by.
struct Scene {
    DiscParameters disc;
    ObservationParameters observer;
};

const Scene shipped{};

// The physical front end's disc: flat (every tilt 0, every height a signed zero), lit from its
// centre, seen 30 degrees off its axis.
Scene flat_disc() {
    Scene s;
    s.disc.polar_angle_deg = 90.0f;
    s.disc.source_distance = 0.0f;
    s.disc.r_min = 4.0f;
    s.disc.r_max = 40.0f;
    s.disc.kepler_k = 0.32f;
    s.disc.view_tilt_deg = 30.0f;
    s.observer.velocity_scale = -32011.32f;
    s.observer.velocity_span = 32043.332f;
    return s;
}

// A started disc of `count` particles on its own surface, with its observer (used by the
// observed benchmarks only); the stream's blocks on `set`'s path. Counts the steps of the fast
// path and what they handed to the plain formulas (advance_particles_fast's result).
struct Disc {
    Disc(int count, InstructionSet set, const Scene& scene = shipped) {
        state->particles = ParticleSet(count);
        state->stream.use(set);
        start_disc(*state, *surface, scene.disc, 12345u);
        observation = std::make_unique<Observation>(state->params, scene.observer, count);
    }
    std::unique_ptr<Surface> surface = std::make_unique<Surface>();
    std::unique_ptr<DiscState> state = std::make_unique<DiscState>();
    std::unique_ptr<Observation> observation;
    long fast_steps = 0;
    long handed_over = 0;
};

bool same_state(const Disc& a, const Disc& b) {
    return same_run(*a.state, *a.surface, *b.state, *b.surface) &&
           same_observation(*a.observation, *b.observation);
}

// The timed run continued for a few steps beside a copy on the plain path: any difference
// means the timed code is not the plain step's twin.
template <class Step>
void verify(benchmark::State& bs, Disc& timed, Step step) {
    const auto count = static_cast<int>(bs.range(0));
    Disc plain(count, InstructionSet::plain);
    *plain.state = *timed.state;
    plain.state->stream.use(InstructionSet::plain);
    *plain.observation = *timed.observation;
    std::memcpy(plain.surface->data(), timed.surface->data(),
                static_cast<std::size_t>(surface_width) * surface_height * sizeof(std::uint32_t));
    // An observed benchmark has observed steps already; the others' observers stay untouched.
    const bool observed = timed.observation->steps > 0;
    for (int i = 0; i < 20; ++i) {
        step(timed);
        if (observed) {
            run_step_plain(*plain.state, *plain.surface, *plain.observation);
        } else {
            run_step_plain(*plain.state, *plain.surface);
        }
    }
    if (!same_state(timed, plain)) bs.SkipWithError("the timed path differs from the plain step");
}

// Time per particle-step and, where the timed code took fast steps, how often per step a block
// (or one part of its step) went to the plain formulas.
void report(benchmark::State& bs, const Disc& d) {
    bs.counters["ns_per_particle_step"] =
        benchmark::Counter(static_cast<double>(bs.iterations()) * static_cast<double>(bs.range(0)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (d.fast_steps > 0) {
        bs.counters["handed_over_per_step"] =
            static_cast<double>(d.handed_over) / static_cast<double>(d.fast_steps);
    }
}

void advance(Disc& d, InstructionSet set) {
    DiscState& s = *d.state;
    if (set == InstructionSet::plain) {
        advance_particles(s.particles, s.params, s.constants, s.stream);
    } else {
        d.handed_over += advance_particles_fast(s.particles, s.params, s.constants, s.stream, set);
        ++d.fast_steps;
    }
}

void advance_observed(Disc& d, InstructionSet set) {
    DiscState& s = *d.state;
    if (set == InstructionSet::plain) {
        advance_particles(s.particles, s.params, s.constants, s.stream, *d.observation);
    } else {
        d.handed_over += advance_particles_fast(s.particles, s.params, s.constants, s.stream,
                                                *d.observation, set);
        ++d.fast_steps;
    }
}

void draw(Disc& d, InstructionSet set) {
    DiscState& s = *d.state;
    if (set == InstructionSet::plain) {
        draw_frame(*d.surface, s.particles, s.params, s.constants);
    } else {
        draw_frame_fast(*d.surface, s.particles, s.params, s.constants, set);
    }
}

// Times `timed` on a started disc after `before` (once, untimed), then checks with a few full
// steps (`full`) beside the plain path that the timed code gives the plain results.
template <class Before, class Timed, class Full>
void time_and_verify(benchmark::State& bs, InstructionSet set, Before before, Timed timed,
                     Full full, const Scene& scene = shipped) {
    Disc d(static_cast<int>(bs.range(0)), set, scene);
    before(d);
    d.fast_steps = 0;
    d.handed_over = 0;
    for (auto _ : bs) {
        timed(d);
        benchmark::ClobberMemory();
    }
    report(bs, d);
    verify(bs, d, full);
}

void BM_advance_particles(benchmark::State& bs, InstructionSet set) {
    const auto step = [set](Disc& x) {
        advance(x, set);
        draw(x, set);
    };
    time_and_verify(
        bs, set, [](Disc&) {}, [set](Disc& x) { advance(x, set); }, step);
}

// Draws the same frame over and over after one step: every erase lands on the pixel its plot
// just painted, as when the disc stands still, and the cost is the drawing's alone.
void BM_draw_frame(benchmark::State& bs, InstructionSet set) {
    const auto step = [set](Disc& x) {
        advance(x, set);
        draw(x, set);
    };
    time_and_verify(
        bs, set, [set](Disc& x) { advance(x, set); }, [set](Disc& x) { draw(x, set); }, step);
}

// Advance and draw, the particles moving as they do in a run: the step of discsim-headless.
// (The window program's step adds one key poll: presenting_step_bench.cpp times it, unseen and
// with the display presenting.)
void BM_full_step(benchmark::State& bs, InstructionSet set) {
    const auto step = [set](Disc& x) {
        advance(x, set);
        draw(x, set);
    };
    time_and_verify(
        bs, set, [](Disc&) {}, step, step);
}

// The step with the observer: its depths, velocities, delays, weights and sums on top of the
// advance (the first, unprofiled step is taken before timing).
void BM_advance_particles_observed(benchmark::State& bs, InstructionSet set) {
    const auto step = [set](Disc& x) {
        advance_observed(x, set);
        draw(x, set);
    };
    time_and_verify(
        bs, set, step, [set](Disc& x) { advance_observed(x, set); }, step);
}

// The advance of a flat disc, observed and not: its heights, all signed zeros, stay in the lanes
// (handed_over_per_step as for the shipped disc).
void BM_advance_particles_flat(benchmark::State& bs, InstructionSet set) {
    const auto step = [set](Disc& x) {
        advance(x, set);
        draw(x, set);
    };
    time_and_verify(
        bs, set, [](Disc&) {}, [set](Disc& x) { advance(x, set); }, step, flat_disc());
}

void BM_advance_particles_observed_flat(benchmark::State& bs, InstructionSet set) {
    const auto step = [set](Disc& x) {
        advance_observed(x, set);
        draw(x, set);
    };
    time_and_verify(
        bs, set, step, [set](Disc& x) { advance_observed(x, set); }, step, flat_disc());
}

// Advance with the observer and draw: the step of discsim-headless --observe.
void BM_full_step_observed(benchmark::State& bs, InstructionSet set) {
    const auto step = [set](Disc& x) {
        advance_observed(x, set);
        draw(x, set);
    };
    time_and_verify(bs, set, step, step, step);
}

// The four steps side by side in one benchmark: plain and fast (the widest path), each unobserved
// and observed, from the same seed. Each iteration steps every case a few times in turn, so that a
// change of the machine's clock or load falls on all four alike; the counters give each case's ns
// per particle-step and the two ratios that matter (fast/plain unobserved, observed/unobserved
// fast). With `draw` the step is run_step's (advance and draw), without it the advance alone. The
// plain and fast runs are compared at the end, bit for bit.
void step_comparison(benchmark::State& bs, bool draw_too) {
    const auto count = static_cast<int>(bs.range(0));
    const InstructionSet fast = widest_instruction_set();
    struct Case {
        const char* name;
        InstructionSet set;
        bool observed;
        std::unique_ptr<Disc> disc;
        double ns = 0.0;
    };
    Case cases[] = {{"plain_unobserved", InstructionSet::plain, false, nullptr},
                    {"fast_unobserved", fast, false, nullptr},
                    {"plain_observed", InstructionSet::plain, true, nullptr},
                    {"fast_observed", fast, true, nullptr}};
    const auto step = [draw_too](Case& c) {
        if (c.observed) {
            advance_observed(*c.disc, c.set);
        } else {
            advance(*c.disc, c.set);
        }
        if (draw_too) draw(*c.disc, c.set);
    };
    for (Case& c : cases) {
        c.disc = std::make_unique<Disc>(count, c.set);
        step(c);  // the first observed step is not profiled: leave it out of the timing
    }
    constexpr int untimed = 2;  // after another case's steps, the caches hold its arrays
    constexpr int timed = 8;
    long steps = 0;
    for (auto _ : bs) {
        for (Case& c : cases) {
            for (int i = 0; i < untimed; ++i)
                step(c);
            const double start = thread_cpu_ns();
            for (int i = 0; i < timed; ++i)
                step(c);
            c.ns += thread_cpu_ns() - start;
        }
        steps += timed;
    }
    const double particle_steps = static_cast<double>(steps) * count;
    for (const Case& c : cases)
        bs.counters[c.name] = c.ns / particle_steps;
    bs.counters["fast_over_plain_unobserved"] = cases[0].ns / cases[1].ns;
    bs.counters["fast_observed_over_unobserved"] = cases[3].ns / cases[1].ns;
    if (!same_state(*cases[0].disc, *cases[1].disc) || !same_state(*cases[2].disc, *cases[3].disc))
        bs.SkipWithError("the fast path differs from the plain step");
}

// The generator alone: one block of 624 words per iteration.
void BM_mt19937_block(benchmark::State& bs, InstructionSet set) {
    Mt19937Block block(1u);
    block.use(set);
    for (auto _ : bs) {
        block.refill();
        benchmark::DoNotOptimize(block.cursor().words);
    }
    // The words of the last block made are std::mt19937's from that block on.
    std::mt19937 reference(1u);
    reference.discard(static_cast<unsigned long long>(bs.iterations() - 1) *
                      Mt19937Block::block_size);
    if (!(block == reference)) bs.SkipWithError("the blocks differ from std::mt19937's words");
    bs.counters["ns_per_word"] =
        benchmark::Counter(static_cast<double>(bs.iterations()) * Mt19937Block::block_size,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// std::mt19937 word by word, for comparison with the block generator.
void BM_std_mt19937(benchmark::State& bs) {
    std::mt19937 engine(1u);
    for (auto _ : bs) {
        for (int i = 0; i < Mt19937Block::block_size; ++i)
            benchmark::DoNotOptimize(engine());
    }
    bs.counters["ns_per_word"] =
        benchmark::Counter(static_cast<double>(bs.iterations()) * Mt19937Block::block_size,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Each benchmark on plain, then on every path this processor runs, widest last ("fast" marks the
// one run_step uses).
void register_all() {
    using Function = void (*)(benchmark::State&, InstructionSet);
    const std::pair<const char*, Function> benchmarks[] = {
        {"BM_advance_particles", BM_advance_particles},
        {"BM_draw_frame", BM_draw_frame},
        {"BM_full_step", BM_full_step},
        {"BM_advance_particles_observed", BM_advance_particles_observed},
        {"BM_advance_particles_flat", BM_advance_particles_flat},
        {"BM_advance_particles_observed_flat", BM_advance_particles_observed_flat},
        {"BM_full_step_observed", BM_full_step_observed},
        {"BM_mt19937_block", BM_mt19937_block},
    };
    for (const auto& [name, function] : benchmarks) {
        for (const InstructionSet set : runnable_instruction_sets()) {
            const std::string path(instruction_set_name(set));
            const std::string suffix = set == InstructionSet::plain      ? "plain"
                                       : set == widest_instruction_set() ? "fast_" + path
                                                                         : "vector_" + path;
            auto* b = benchmark::RegisterBenchmark((std::string(name) + "/" + suffix).c_str(),
                                                   function, set);
            if (function != BM_mt19937_block) b->Arg(particle_count);
        }
    }
    benchmark::RegisterBenchmark("BM_std_mt19937", BM_std_mt19937);
    // Plain against fast, observed against unobserved, in one run: the full step and the advance.
    benchmark::RegisterBenchmark("BM_compare_full_step", step_comparison, true)
        ->Arg(particle_count)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_compare_advance", step_comparison, false)
        ->Arg(particle_count)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
