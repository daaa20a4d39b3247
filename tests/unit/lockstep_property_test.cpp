// The plain step against every vector path this processor runs, in lockstep, over parameter sets
// drawn at random from the whole domain a run accepts: every particle array, every pixel the
// steps touched, the random stream's position and, when observed, every observation array,
// histogram, sum and counter, bit for bit after every step (the whole picture and the map at the
// end). The draws are fixed by their seeds, so a run of this test repeats itself; a failing draw
// prints its seed and its parameters, ready to become a fixed row below.
//
// DISCSIM_LOCKSTEP_DRAWS and DISCSIM_LOCKSTEP_SEED (environment) draw more or other sets, for a
// longer search by hand.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model/parameter_settings.h"
#include "model/time_step_fast.h"
#include "render/frame_drawing.h"
#include "render/frame_drawing_fast.h"
#include "render/start_up.h"
#include "support/observation_difference.h"
#include "support/touched_pixels.h"

namespace discsim {
namespace {

// One parameter set and how long to run it.
struct Draw {
    std::string name;  // the draw's seed, or a fixed row's name
    DiscParameters params;
    std::optional<ObservationParameters> observer;
    std::uint32_t run_seed = 1;
    int count = 257;  // 256 + 1: every lane width's tail runs, and the observer's last chunk
    int steps = 400;
};

// The draw as a row of settings, for the failure message and a fixed row made from it.
std::string described(const Draw& d) {
    std::string text = d.name + ": seed " + std::to_string(d.run_seed) + ", " +
                       std::to_string(d.count) + " particles, " + std::to_string(d.steps) +
                       " steps, " + (d.observer ? "observed" : "not observed") + ", settings {";
    const ObservationParameters* observer = d.observer ? &*d.observer : nullptr;
    for (const ParameterText& p : parameter_texts(d.params, observer))
        text += "{\"" + p.name + "\", " + p.value + "}, ";
    return text + "}";
}

// Independent uniform picks for the draws, from a 64-bit Mersenne Twister of their own.
class Picker {
  public:
    explicit Picker(std::uint64_t seed) : engine_(seed) {}
    double unit() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
    // Spread evenly over the orders of magnitude from lo to hi (both above 0).
    double scale(double lo, double hi) { return std::exp(uniform(std::log(lo), std::log(hi))); }
    double sign() { return below(2) == 0 ? 1.0 : -1.0; }
    int below(int n) { return static_cast<int>(engine_() % static_cast<std::uint64_t>(n)); }
    template <class T>
    T one_of(std::initializer_list<T> values) {
        return values.begin()[below(static_cast<int>(values.size()))];
    }

  private:
    std::mt19937_64 engine_;
};

// A rate that is 0, or either sign over several orders of magnitude.
float any_rate(Picker& p, double lo, double hi) {
    return p.below(3) == 0 ? 0.0f : static_cast<float>(p.sign() * p.scale(lo, hi));
}

DiscParameters draw_disc(Picker& p) {
    DiscParameters d;
    switch (p.below(6)) {  // face-on, edge-on, between, beyond, shipped, a hair below 90
        case 0:
            d.view_tilt_deg = 0.0f;
            break;
        case 1:
            d.view_tilt_deg = 90.0f;
            break;
        case 2:
            d.view_tilt_deg = static_cast<float>(p.uniform(0.0, 90.0));
            break;
        case 3:
            d.view_tilt_deg = static_cast<float>(p.uniform(-400.0, 400.0));
            break;
        case 4:
            break;
        default:
            d.view_tilt_deg = 89.999f;
            break;
    }
    // Orbits tilted within +-(90 - polar angle): none at 90, up to a right angle at 0.
    d.polar_angle_deg = p.one_of({0.0f, 90.0f, 65.0f, static_cast<float>(p.uniform(0.0, 90.0))});
    d.source_distance = p.one_of({0.0f, 70.0f, static_cast<float>(p.uniform(0.0, 1500.0)),
                                  static_cast<float>(-p.uniform(0.0, 300.0))});
    d.source_azimuth_deg = p.below(2) == 0 ? 0.0f : static_cast<float>(p.uniform(-720.0, 720.0));
    d.source_height = p.below(2) == 0 ? 0.0f : static_cast<float>(p.uniform(-300.0, 300.0));
    switch (p.below(6)) {
        case 0:
            break;  // 75 to 300
        case 1:     // tiny radii, which turn by whole turns a step
            d.r_min = static_cast<float>(p.scale(1e-4, 1.0));
            d.r_max = d.r_min * static_cast<float>(p.uniform(1.0, 10.0));
            break;
        case 2:  // huge radii, whose delays cross the last delay bin's edge
        case 3:
            d.r_min = static_cast<float>(p.uniform(500.0, 1000.0));
            d.r_max = static_cast<float>(p.uniform(900.0, 1600.0));
            break;
        case 4:  // a wide disc
            d.r_min = static_cast<float>(p.uniform(1.0, 100.0));
            d.r_max = static_cast<float>(p.uniform(100.0, 3000.0));
            break;
        default:  // inner and outer swapped, or equal
            d.r_min = static_cast<float>(p.uniform(75.0, 400.0));
            d.r_max = p.below(2) == 0 ? d.r_min : static_cast<float>(p.uniform(1.0, 75.0));
            break;
    }
    d.softening = p.one_of({0.0f, 0.0f, static_cast<float>(p.uniform(0.0, 20.0)), -3.0f});
    d.drift_rate = any_rate(p, 1e-6, 0.05);
    d.expansion_rate = any_rate(p, 1e-6, 0.003);
    d.respawn_spread = p.below(3) == 0 ? 0.0f : static_cast<float>(p.sign() * p.uniform(0, 1.5));
    switch (p.below(5)) {
        case 0:
            d.kepler_k = static_cast<float>(p.scale(1e-3, 1.0));
            break;
        case 1:
            d.kepler_k = static_cast<float>(p.scale(100.0, 5000.0));
            break;
        case 2:
            d.kepler_k = -30.0f;
            break;
        default:
            break;  // 30
    }
    if (p.below(3) == 0) {
        d.centre_x = static_cast<std::int32_t>(p.uniform(-200.0, 1500.0));
        d.centre_y = static_cast<std::int32_t>(p.uniform(-200.0, 1000.0));
    }
    return d;
}

ObservationParameters draw_observer(Picker& p) {
    ObservationParameters o;
    // Every class of exponent: the two the lanes form without pow, 0, negatives, the bounds and
    // non-integers, one a float away from 1.
    o.illum_exponent = p.one_of({0.0f, 1.0f, 2.0f, -1.0f, -2.0f, 10.0f, -10.0f, 0.5f, 3.7f, -2.5f,
                                 0x1.000002p+0f, static_cast<float>(p.uniform(-10.0, 10.0))});
    o.velocity_span = static_cast<float>(p.sign() * p.scale(10.0, 1e6));
    o.velocity_scale = p.one_of({80000.0f, 0.0f, static_cast<float>(p.uniform(-1e5, 1e5))});
    o.noise_amplitude = p.below(2) == 0 ? 0.0f : static_cast<float>(p.scale(1e-2, 3000.0));
    return o;
}

Draw draw(std::uint64_t seed, bool observed) {
    Picker p(seed);
    Draw d;
    d.name = "draw " + std::to_string(seed);
    d.params = draw_disc(p);
    if (observed) d.observer = draw_observer(p);
    d.run_seed = static_cast<std::uint32_t>(p.below(1 << 30)) * 4u + 3u;
    d.count = p.one_of({257, 257, 129, 263});
    return d;
}

// One run of a draw on one path.
struct Run {
    InstructionSet set;
    std::unique_ptr<Surface> surface = std::make_unique<Surface>();
    std::unique_ptr<DiscState> state = std::make_unique<DiscState>();
    std::unique_ptr<Observation> observation;

    Run(const Draw& d, InstructionSet path) : set(path) {
        state->particles = ParticleSet(d.count);
        state->stream.use(set);  // the generator's blocks on the same path as the step
        start_disc(*state, *surface, d.params, d.run_seed);
        if (d.observer)
            observation = std::make_unique<Observation>(state->params, *d.observer, d.count);
    }

    // One step on this run's path: plain runs the plain step and drawing themselves.
    void step() {
        DiscState& s = *state;
        if (observation) {
            advance_particles_fast(s.particles, s.params, s.constants, s.stream, *observation, set);
        } else {
            advance_particles_fast(s.particles, s.params, s.constants, s.stream, set);
        }
        draw_frame_fast(*surface, s.particles, s.params, s.constants, set);
    }
};

// Whether the pixels under each particle's new and previous position agree: where a wrong
// colour shows before a later step could paint over it.
bool same_touched_pixels(const Run& plain, const Run& fast) {
    return same_touched_pixels(plain.state->particles, plain.state->params, *plain.surface,
                               *fast.surface);
}

// Empty when the fast run is the plain one to the last bit; else the first difference. The
// whole picture and the map only when asked: they are large.
std::string difference(const Run& plain, const Run& fast, bool everything) {
    for (const auto& array : ParticleSet::all) {
        std::string d = testing::first_array_difference(
            array.name, plain.state->particles.*array.member, fast.state->particles.*array.member);
        if (!d.empty()) return d;
    }
    if (plain.observation) {
        std::string d =
            testing::observation_difference(*plain.observation, *fast.observation, false);
        if (!d.empty()) return d;
        if (everything && !same_observation(*plain.observation, *fast.observation))
            return "the velocity-delay maps differ";
    }
    if (!(plain.state->stream.engine() == fast.state->stream.engine()))
        return "the random streams are at different positions";
    if (!same_touched_pixels(plain, fast)) return "the pictures differ under a particle";
    const std::size_t words = static_cast<std::size_t>(surface_width) * surface_height;
    if (everything && std::memcmp(plain.surface->data(), fast.surface->data(),
                                  words * sizeof(std::uint32_t)) != 0)
        return "the pictures differ";
    return {};
}

// What the draws reached, to show that they cover what they are meant to.
struct Reach {
    long edge_delays = 0;  // particle-steps whose delay fell where bin 1000 would lie
    long respawning_draws = 0;
    long draws = 0;
};

// Runs the draw on plain and on every vector path in lockstep; false, with a failure that
// describes the draw, at the first difference.
bool same_on_every_path(const Draw& d, Reach& reach) {
    Run plain(d, InstructionSet::plain);
    std::vector<Run> fast;
    for (const InstructionSet set : runnable_instruction_sets()) {
        if (set != InstructionSet::plain) fast.emplace_back(d, set);
    }
    std::uint64_t deviates = 0;  // taken by the steps, were no particle ever to respawn
    const std::mt19937 start_of_steps = [&] {
        std::mt19937 e(d.run_seed);
        e.discard(4ull * static_cast<unsigned>(d.count));  // the population's deviates
        return e;
    }();
    for (int step = 1; step <= d.steps; ++step) {
        plain.step();
        deviates += (d.observer ? 5u : 1u) * static_cast<unsigned>(d.count);
        if (plain.observation) {
            const Observation& o = *plain.observation;
            EXPECT_EQ(o.delay_hist[bin_count], 0.0) << described(d) << ": bin 1000 was filled";
            for (int k = 1; k <= d.count; ++k) {
                const double shifted = static_cast<double>(o.delay[k]) - o.source_depth;
                if (std::floor(shifted) == 999.0) ++reach.edge_delays;
            }
        }
        for (Run& r : fast) {
            r.step();
            const std::string diff = difference(plain, r, step == d.steps);
            if (!diff.empty()) {
                ADD_FAILURE() << instruction_set_name(r.set) << " after step " << step << ": "
                              << diff << "\n  " << described(d);
                return false;
            }
        }
    }
    std::mt19937 no_respawns = start_of_steps;
    no_respawns.discard(deviates);
    ++reach.draws;
    if (!(plain.state->stream.engine() == no_respawns)) ++reach.respawning_draws;
    return true;
}

std::uint64_t from_environment(const char* name, std::uint64_t otherwise) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

TEST(LockstepProperty, EveryPathMatchesPlainOverRandomParameterSets) {
    const std::uint64_t draws = from_environment("DISCSIM_LOCKSTEP_DRAWS", 100);
    const std::uint64_t first = from_environment("DISCSIM_LOCKSTEP_SEED", 1);
    RecordProperty("first_seed", std::to_string(first));
    Reach reach;
    int failed = 0;
    for (std::uint64_t seed = first; seed < first + draws; ++seed) {
        for (const bool observed : {false, true}) {
            if (!same_on_every_path(draw(seed, observed), reach) && ++failed == 5) {
                FAIL() << "stopped after five failing draws";
            }
        }
    }
    // The draws reached what they are drawn for: respawns, which shift every later deviate, and
    // delays at the last delay bin's edge, which only the plain step is certain to leave out.
    if (draws >= 20) {
        EXPECT_GT(reach.respawning_draws, reach.draws / 4);
        EXPECT_GT(reach.edge_delays, 100);
    }
    RecordProperty("edge_delays", std::to_string(reach.edge_delays));
    RecordProperty("respawning_draws", std::to_string(reach.respawning_draws));
}

// Draws made fixed: the cases a search found, or that a fault once slipped through.
DiscParameters with(std::initializer_list<std::pair<const char*, double>> settings) {
    DiscParameters d;
    for (const auto& [name, value] : settings) {
        const auto field = find_parameter(name);
        EXPECT_TRUE(field && field->real) << name;
        if (field && field->real) d.*(field->real) = static_cast<float>(value);
    }
    return d;
}

TEST(LockstepProperty, FixedRows) {
    ObservationParameters noisy;
    noisy.noise_amplitude = 30.0f;
    ObservationParameters exponent_one;
    exponent_one.illum_exponent = 1.0f;
    exponent_one.velocity_span = -100000.0f;
    const Draw rows[] = {
        // Delays around 1000: particle-steps where bin 1000 would lie, which the plain step never
        // fills.
        {"a disc whose delays cross the last delay bin's edge",
         with({{"r_min", 900.0}, {"r_max", 1060.0}, {"view_tilt_deg", 0.0}}),
         ObservationParameters{}, 5u, 257, 300},
        {"a shrinking disc: a negative expansion rate is no expansion",
         with({{"expansion_rate", -0.002}, {"drift_rate", 0.01}, {"respawn_spread", 0.5}}),
         std::nullopt, 6u, 257, 600},
        {"a shrinking disc, observed",
         with({{"expansion_rate", -0.002}, {"drift_rate", 0.01}, {"respawn_spread", 0.5}}), noisy,
         7u, 257, 600},
        {"outward drift and a negative respawn spread",
         with({{"drift_rate", -0.02}, {"respawn_spread", -0.7}, {"expansion_rate", 0.001}}),
         exponent_one, 8u, 263, 600},
        {"edge-on, with orbits tilted up to a right angle",
         with({{"view_tilt_deg", 90.0}, {"polar_angle_deg", 0.0}, {"kepler_k", 3000.0}}),
         ObservationParameters{}, 9u, 257, 300},
        // One circle seen face-on: most vectors of particles add to one and the same cell.
        {"a thin ring seen face-on",
         with({{"r_min", 300.0}, {"r_max", 300.0}, {"view_tilt_deg", 0.0}}),
         ObservationParameters{}, 10u, 257, 300},
        {"a thin ring seen face-on with NaN radii on the way",
         with({{"r_min", 300.0}, {"r_max", 300.0}, {"view_tilt_deg", 0.0}, {"kepler_k", -30.0}}),
         noisy, 11u, 257, 300},
    };
    Reach reach;
    for (const Draw& row : rows)
        same_on_every_path(row, reach);
    EXPECT_GT(reach.edge_delays, 50) << "the first row no longer reaches the edge";
}

}  // namespace
}  // namespace discsim
