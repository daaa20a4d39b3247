// The vector paths of the step, the generator and the drawing against the plain ones: every
// stored float, every pixel and the position of the random stream, bit for bit, on every path
// this processor runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/mt19937_block.h"
#include "model/population.h"
#include "model/time_step_fast.h"
#include "model/vector_kernels.h"
#include "render/frame_drawing.h"
#include "render/frame_drawing_fast.h"
#include "render/run_step.h"
#include "render/start_up.h"
#include "support/mt19937_untemper.h"
#include "support/observation_difference.h"
#include "support/touched_pixels.h"

namespace discsim {
namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

// The paths to hold against plain: every one this processor runs but plain itself.
std::vector<InstructionSet> vector_paths() {
    std::vector<InstructionSet> paths;
    for (const InstructionSet set : runnable_instruction_sets()) {
        if (set != InstructionSet::plain) paths.push_back(set);
    }
    return paths;
}

std::string path_names() {
    std::string names;
    for (const InstructionSet set : runnable_instruction_sets())
        names += std::string(instruction_set_name(set)) + " ";
    return names;
}

std::uint32_t bits_of(float v) {
    return std::bit_cast<std::uint32_t>(v);
}
std::string exact_text(float v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g (0x%08x)", static_cast<double>(v), bits_of(v));
    return text;
}

// Empty when every float of every array has the same bits; else the first difference.
std::string first_difference(const ParticleSet& plain, const ParticleSet& fast) {
    for (const auto& array : ParticleSet::all) {
        const std::vector<float>& x = plain.*array.member;
        const std::vector<float>& y = fast.*array.member;
        if (std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0) continue;
        for (std::size_t k = 0; k < x.size(); ++k) {
            if (bits_of(x[k]) != bits_of(y[k])) {
                return std::string(array.name) + "[" + std::to_string(k) + "]: plain " +
                       exact_text(x[k]) + ", fast " + exact_text(y[k]);
            }
        }
    }
    return {};
}

bool same_surface(const Surface& a, const Surface& b) {
    const std::size_t words = static_cast<std::size_t>(surface_width) * surface_height;
    return std::memcmp(a.data(), b.data(), words * sizeof(std::uint32_t)) == 0;
}

DiscParameters with_settings(std::initializer_list<std::pair<const char*, double>> settings) {
    DiscParameters params;
    for (const auto& [name, value] : settings) {
        const auto field = find_parameter(name);
        EXPECT_TRUE(field.has_value()) << name;
        if (!field) continue;
        if (field->real != nullptr) {
            params.*(field->real) = static_cast<float>(value);
        } else {
            params.*(field->integer) = static_cast<std::int32_t>(value);
        }
    }
    return params;
}

ObservationParameters observing(std::initializer_list<std::pair<const char*, double>> settings) {
    ObservationParameters params;
    for (const auto& [name, value] : settings) {
        const auto field = find_observation_field(name);
        EXPECT_TRUE(field.has_value()) << name;
        if (field) params.*(field->real) = static_cast<float>(value);
    }
    return params;
}

// A flat disc lit from its centre, seen 30 degrees off its axis: the physical front end's
// values, and its observer.
DiscParameters physical_front_end() {
    return with_settings({{"polar_angle_deg", 90.0},
                          {"source_distance", 0.0},
                          {"r_min", 4.0},
                          {"r_max", 40.0},
                          {"kepler_k", 0.32},
                          {"view_tilt_deg", 30.0}});
}

ObservationParameters physical_observer() {
    return observing({{"velocity_scale", -32011.32}, {"velocity_span", 32043.332}});
}

// One plain run and one run per vector path from the same start, stepped in lockstep; with an
// observer, every run observes (the plain one with the plain observed step).
class Lockstep {
  public:
    Lockstep(const DiscParameters& params, std::uint32_t seed, int count,
             const std::optional<ObservationParameters>& observer = std::nullopt) {
        plain_ = make_run(params, observer, seed, count, InstructionSet::plain);
        for (const InstructionSet set : vector_paths())
            fast_.push_back(make_run(params, observer, seed, count, set));
    }

    // Sets the same slots of every run to the same values.
    template <class Edit>
    void edit(Edit e) {
        e(plain_.state->particles);
        for (Run& r : fast_)
            e(r.state->particles);
    }

    // Steps every run once; false (with a failure recorded) at the first difference. Compares
    // the whole surface and the map every 100 steps and when asked.
    bool step(int step_number, bool everything = false) {
        if (plain_.observation) {
            run_step_plain(*plain_.state, *plain_.surface, *plain_.observation);
        } else {
            run_step_plain(*plain_.state, *plain_.surface);
        }
        const bool whole = everything || step_number % 100 == 0;
        for (Run& r : fast_) {
            DiscState& s = *r.state;
            if (r.observation) {
                advance_particles_fast(s.particles, s.params, s.constants, s.stream, *r.observation,
                                       r.set);
            } else {
                advance_particles_fast(s.particles, s.params, s.constants, s.stream, r.set);
            }
            draw_frame_fast(*r.surface, s.particles, s.params, s.constants, r.set);
            const std::string where = std::string(instruction_set_name(r.set)) + " after step " +
                                      std::to_string(step_number);
            std::string diff = first_difference(plain_.state->particles, s.particles);
            if (diff.empty() && r.observation)
                diff = testing::observation_difference(*plain_.observation, *r.observation, whole);
            if (!diff.empty()) {
                ADD_FAILURE() << where << ": " << diff;
                return false;
            }
            if (!(s.stream.engine() == plain_.state->stream.engine())) {
                ADD_FAILURE() << where << ": the random streams are at different positions";
                return false;
            }
            if (!same_touched_pixels(s.particles, s.params, *plain_.surface, *r.surface) ||
                (whole && !same_surface(*plain_.surface, *r.surface))) {
                ADD_FAILURE() << where << ": the surfaces differ";
                return false;
            }
        }
        return true;
    }

    // Runs steps first..last, everything compared after the last; false at the first difference.
    bool run(int first, int last) {
        for (int s = first; s <= last; ++s) {
            if (!step(s, s == last)) return false;
        }
        return true;
    }

    const DiscState& plain() const { return *plain_.state; }
    const Observation& plain_observation() const { return *plain_.observation; }

  private:
    struct Run {
        InstructionSet set = InstructionSet::plain;
        std::unique_ptr<Surface> surface;
        std::unique_ptr<DiscState> state;
        std::unique_ptr<Observation> observation;  // with an observer only
    };

    static Run make_run(const DiscParameters& params,
                        const std::optional<ObservationParameters>& observer, std::uint32_t seed,
                        int count, InstructionSet set) {
        Run r{set, std::make_unique<Surface>(), std::make_unique<DiscState>(), nullptr};
        r.state->particles = ParticleSet(count);
        r.state->stream.use(set);  // the generator's blocks on the same path as the step
        start_disc(*r.state, *r.surface, params, seed);
        if (observer)
            r.observation = std::make_unique<Observation>(r.state->params, *observer, count);
        return r;
    }

    Run plain_;
    std::vector<Run> fast_;
};

TEST(FastPath, TheMachineRunsThePlainPathAndReportsItsVectorPaths) {
    const auto sets = runnable_instruction_sets();
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.front(), InstructionSet::plain);
#if defined(DISCSIM_X86_KERNELS)
    EXPECT_GE(sets.size(), 2u) << "every x86-64 runs the SSE2 path";
#else
    EXPECT_EQ(sets.size(), 1u) << "built without vector paths";
#endif
    RecordProperty("paths", path_names());
    std::printf("vector paths tested here: %s\n", path_names().c_str());
}

TEST(FastPath, SameAsPlainForThousandsOfSteps) {
    struct Case {
        const char* name;
        DiscParameters params;
        std::uint32_t seed;
        int count;  // not always a multiple of the lane widths, so the tails run too
        int steps;
        bool respawns = false;  // some particle respawns, which takes a second deviate
    };
    const Case cases[] = {
        {"shipped values", DiscParameters{}, 1u, particle_count, 600},
        {"shipped values, another seed", DiscParameters{}, 2u, 1003, 3000},
        {"shipped values, largest seed", DiscParameters{}, 0xFFFFFFFFu, 517, 3000},
        {"drift, respawn spread, expansion and softening",
         with_settings({{"drift_rate", 0.02},
                        {"respawn_spread", 0.5},
                        {"expansion_rate", 0.0002},
                        {"softening", 5.0}}),
         3u, 2001, 3000, true},
        {"drift respawns at r_max", with_settings({{"drift_rate", 0.05}}), 4u, 999, 2000, true},
        // Radii that grow past float's range turn NaN, and respawn.
        {"expansion carries particles off the window", with_settings({{"expansion_rate", 0.002}}),
         5u, 1000, 2000, true},
        // 30 * 5e-6 / sqrt(r) moves an inner radius by more than half its float spacing and an
        // outer one by less: blocks where some radii change and some stay.
        {"drift too slow to move the outer radii", with_settings({{"drift_rate", 5e-6}}), 9u, 1000,
         300},
        {"fast turns wrap the phase every step", with_settings({{"r_min", 1.0}, {"r_max", 5.0}}),
         6u, 1000, 1000},
        {"orbits beyond the window's edges",
         with_settings({{"r_max", 900.0}, {"centre_x", 100.0}, {"centre_y", 700.0}}), 7u, 1000,
         1000},
        {"tilted view, raised source, steep orbits",
         with_settings({{"view_tilt_deg", 60.0},
                        {"source_height", 20.0},
                        {"source_azimuth_deg", 30.0},
                        {"polar_angle_deg", 10.0}}),
         8u, 1000, 1000},
        // Tilts of 0: every sin_incl and so every height a signed zero, taken in lanes.
        {"flat disc", with_settings({{"polar_angle_deg", 90.0}}), 13u, 1001, 1000},
        {"flat disc, the lamp at the centre",
         with_settings({{"polar_angle_deg", 90.0}, {"source_distance", 0.0}}), 14u, 999, 1000},
        {"flat disc, the lamp at the centre, a height of -0",
         with_settings(
             {{"polar_angle_deg", 90.0}, {"source_distance", 0.0}, {"source_height", -0.0}}),
         15u, 1000, 1000},
        {"flat disc as the physical front end sets it", physical_front_end(), 16u, 1003, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lockstep runs(c.params, c.seed, c.count);
        if (!runs.run(1, c.steps)) continue;
        // Respawns shift every later particle's deviates, which the vector step must follow.
        std::mt19937 one_deviate_each(c.seed);
        one_deviate_each.discard(4ull * c.count +
                                 static_cast<unsigned long long>(c.count) * c.steps);
        EXPECT_EQ(!(runs.plain().stream.engine() == one_deviate_each), c.respawns);
    }
}

TEST(FastPath, SameAsPlainWithRespawnsDrawingASecondDeviate) {
    // Respawns take a second deviate, which shifts every later particle's: the vector step must
    // follow them exactly. Checks that the case really respawns.
    const DiscParameters params = with_settings({{"drift_rate", 0.02}, {"respawn_spread", 0.5}});
    Lockstep runs(params, 11u, 800);
    ASSERT_TRUE(runs.run(1, 2000));
    std::mt19937 one_deviate_each(11u);
    one_deviate_each.discard(4ull * 800 + 800ull * 2000);
    EXPECT_FALSE(runs.plain().stream.engine() == one_deviate_each);
}

// A radius set by hand in every run, with the angular speed a step would leave for it or the
// speed of the radius it replaces.
struct Injection {
    int k;
    float radius;
    bool matching_speed;
};

// Injects the radii at steps 1, 400 and 800 and runs 399 steps after each; stops at the first
// difference.
void run_with_injections(Lockstep& runs, float kepler_k, std::span<const Injection> injections) {
    for (const int at : {1, 400, 800}) {
        runs.edit([&](ParticleSet& p) {
            for (const Injection& in : injections) {
                p.radius[in.k] = in.radius;
                if (in.matching_speed)
                    p.angular_speed[in.k] = kepler_angular_speed(kepler_k, in.radius);
            }
        });
        if (!runs.run(at, at + 399)) return;
    }
}

TEST(FastPath, SameAsPlainWithNaNAndExtremeRadii) {
    // A NaN radius is respawned; 0 gives an infinite speed and so an infinite phase; a negative
    // radius a NaN speed; a huge one positions far beyond float range.
    const Injection injections[] = {
        {1, nan_f, true},    {2, nan_f, false},   {9, -nan_f, true},  {10, 0.0f, true},
        {17, -5.0f, true},   {18, 1.0e30f, true}, {25, inf_f, true},  {26, 1.0e-40f, true},
        {33, 3.0e38f, true}, {34, nan_f, true},   {35, nan_f, false}, {100, 75.0f, true},
    };
    const DiscParameters mixed = with_settings({{"drift_rate", 0.01},
                                                {"respawn_spread", 0.3},
                                                {"expansion_rate", 0.0001},
                                                {"softening", 2.0}});
    for (const DiscParameters& params : {DiscParameters{}, mixed}) {
        Lockstep runs(params, 12u, 1000);
        run_with_injections(runs, params.kepler_k, injections);
    }
}

TEST(FastPath, SameAsPlainOnAFlatDiscWithPhasesOfZero) {
    // A phase of +-0 has a sine of +-0 from either library, which the lanes leave to the plain
    // formulas; the flat disc's zero heights come from every other phase. A phase of -speed turns
    // to +0; a disc without speed (kepler_k -0, every speed -0) keeps a phase of -0 or +0.
    struct Case {
        const char* name;
        DiscParameters params;
        float phase;  // stored in every fourth particle before every 50th step; NaN: -speed
    };
    const Case cases[] = {
        {"turning to +0", with_settings({{"polar_angle_deg", 90.0}}), nan_f},
        {"standing at -0", with_settings({{"polar_angle_deg", 90.0}, {"kepler_k", -0.0}}), -0.0f},
        {"standing at +0", with_settings({{"polar_angle_deg", 90.0}, {"kepler_k", -0.0}}), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lockstep runs(c.params, 17u, 203);
        for (int at = 1; at < 300; at += 50) {
            runs.edit([&](ParticleSet& p) {
                for (int k = 1; k <= p.count; k += 4)
                    p.phase[k] = std::isnan(c.phase) ? -p.angular_speed[k] : c.phase;
            });
            ASSERT_TRUE(runs.run(at, at + 49));
        }
        if (!std::isnan(c.phase)) {
            EXPECT_EQ(bits_of(runs.plain().particles.phase[1]), bits_of(c.phase));
        }
    }
}

TEST(FastPath, RunStepMatchesThePlainStep) {
    auto plain_surface = std::make_unique<Surface>();
    auto fast_surface = std::make_unique<Surface>();
    auto plain = std::make_unique<DiscState>();
    auto fast = std::make_unique<DiscState>();
    start_disc(*plain, *plain_surface, DiscParameters{}, 21u);
    start_disc(*fast, *fast_surface, DiscParameters{}, 21u);
    for (int step = 0; step < 200; ++step) {
        run_step_plain(*plain, *plain_surface);
        run_step(*fast, *fast_surface);
    }
    EXPECT_EQ(first_difference(plain->particles, fast->particles), "");
    EXPECT_TRUE(same_surface(*plain_surface, *fast_surface));
    EXPECT_TRUE(plain->stream.engine() == fast->stream.engine());

    // run_step with an observer takes the fast observed step.
    Observation plain_observation(plain->params, ObservationParameters{});
    Observation fast_observation(fast->params, ObservationParameters{});
    for (int step = 0; step < 200; ++step) {
        run_step_plain(*plain, *plain_surface, plain_observation);
        run_step(*fast, *fast_surface, fast_observation);
    }
    EXPECT_EQ(first_difference(plain->particles, fast->particles), "");
    EXPECT_EQ(testing::observation_difference(plain_observation, fast_observation, true), "");
    EXPECT_TRUE(same_surface(*plain_surface, *fast_surface));
    EXPECT_TRUE(plain->stream.engine() == fast->stream.engine());
}

// Hand-placed particles on the edges of the pixel rounding, in blocks that lie wholly on the
// window (drawn in lanes) and blocks with a point off it (drawn plainly), with shared pixels so
// that the order of the stores shows, for several centres: the lanes work the window
// coordinates out in single precision and must land on the plain pass's pixels.
TEST(FastDrawing, SameAsPlainOnTheEdgesOfThePixelRounding) {
    struct Centre {
        std::int32_t x, y;
    };
    // The shipped centre; the window's corners; a row offset 768 - y of 0 and 1, where tiny
    // offsets meet the rounding; and centres that are not floats (drawn plainly).
    const Centre centres[] = {{640, 384}, {0, 768},        {1279, 0},       {3, 767},
                              {-5, 1000}, {16777217, 384}, {640, -16776449}};
    const float tiny[] = {0.0f,       -0.0f,           1.0e-30f,         -1.0e-30f, 0x1.000002p-21f,
                          0x1.8p-24f, 0x1.000002p-25f, -0x1.000002p-25f, 1.0e-45f};
    std::mt19937 pick(5u);
    const auto any = [&pick](const auto& values) { return values[pick() % std::size(values)]; };
    const float dists[] = {60.0f, std::nextafter(60.0f, 0.0f), 0.0f, nan_f, 100.0f};
    const int count = 203;
    for (const Centre& centre : centres) {
        DiscParameters params;
        params.centre_x = centre.x;
        params.centre_y = centre.y;
        const StepConstants constants = derive_step_constants(params);
        // Offsets whose window coordinates fall just inside or outside the window or a half:
        // for the shipped centre -640.4 gives X = -0.4 (column 0), -640.5 gives X = -0.5
        // (dropped), 0.49999997 rounds to X = 640.5 (column 641), 384.49 gives Y = -0.49 (row 0).
        const auto cx = static_cast<float>(centre.x);
        const auto cy = static_cast<float>(768 - centre.y);
        // Halves with a little over or under, which a rounding in the wrong place moves across.
        const float near_half[] = {0.5f + 0x1p-20f,   0.5f - 0x1p-20f,   -0.5f + 0x1p-20f,
                                   100.5f + 0x1p-17f, 100.5f - 0x1p-17f, -99.5f - 0x1p-17f};
        const float on_x[] = {-cx - 0.4f, -cx + 1279.49f, 0.49999997f, 0.5f,
                              12.0f,      -cx + 0.5f,     -cx + 639.5f};
        const float off_x[] = {-cx - 0.5f, -cx + 1279.5f, nan_f, inf_f, 1.0e20f, 0x1p41f};
        const float on_y[] = {cy + 0.49f, cy - 767.49f, 0.5f, 12.0f, cy - 0.5f, cy - 383.5f};
        const float off_y[] = {cy + 0.5f, cy - 767.5f, nan_f, -inf_f, -1.0e20f, -0x1p41f};
        for (const InstructionSet set : vector_paths()) {
            SCOPED_TRACE(std::string(instruction_set_name(set)) + ", centre " +
                         std::to_string(centre.x) + ", " + std::to_string(centre.y));
            ParticleSet plain(count);
            auto plain_surface = std::make_unique<Surface>();
            auto fast_surface = std::make_unique<Surface>();
            for (int frame = 0; frame < 40; ++frame) {
                for (int k = 1; k <= count; ++k) {
                    // Mostly on the window, so that most blocks are drawn in lanes.
                    const bool off = pick() % 16 == 0;
                    plain.screen_x[k] = off && pick() % 2 == 0 ? any(off_x) : any(on_x);
                    plain.screen_y[k] = off && pick() % 2 == 0 ? any(off_y) : any(on_y);
                    if (pick() % 8 == 0) plain.screen_x[k] = any(tiny);
                    if (pick() % 8 == 0) plain.screen_y[k] = any(tiny);
                    if (pick() % 8 == 0) plain.screen_x[k] = any(near_half);
                    if (pick() % 8 == 0) plain.screen_y[k] = any(near_half);
                    if (k > 1 && pick() % 4 == 0) {  // a pixel shared with an earlier particle
                        const int j = 1 + static_cast<int>(pick() % static_cast<unsigned>(k - 1));
                        plain.screen_x[k] = plain.screen_x[j];
                        plain.screen_y[k] = plain.screen_y[j];
                    }
                    plain.source_dist[k] = any(dists);
                }
                ParticleSet fast = plain;
                draw_frame(*plain_surface, plain, params, constants);
                draw_frame_fast(*fast_surface, fast, params, constants, set);
                ASSERT_EQ(first_difference(plain, fast), "") << "frame " << frame;
                ASSERT_TRUE(same_surface(*plain_surface, *fast_surface)) << "frame " << frame;
            }
        }
    }
}

TEST(Mt19937Block, GivesStdMt19937sSequenceOnEveryPath) {
    const std::uint32_t seeds[] = {0u, 1u, 5489u, 0x9E3779B9u, 0xFFFFFFFFu};
    constexpr int words = 1'100'000;  // some 1,760 blocks
    for (const InstructionSet set : runnable_instruction_sets()) {
        for (const std::uint32_t seed : seeds) {
            SCOPED_TRACE(std::string(instruction_set_name(set)) + ", seed " + std::to_string(seed));
            Mt19937Block block(seed);
            block.use(set);
            std::mt19937 reference(seed);
            int mismatches = 0;
            for (int i = 0; i < words; ++i) {
                if (block() != reference() && ++mismatches == 1) ADD_FAILURE() << "word " << i;
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

// The vector step makes the next block readable before it has taken the current one (look_ahead,
// a twist from one half of the words into the other), at any point of a block: the sequence
// stays std::mt19937's on every path, the plain one included.
TEST(Mt19937Block, LookingAheadKeepsStdMt19937sSequenceOnEveryPath) {
    for (const InstructionSet set : runnable_instruction_sets()) {
        SCOPED_TRACE(instruction_set_name(set));
        Mt19937Block block(5489u);
        block.use(set);
        std::mt19937 reference(5489u);
        int mismatches = 0;
        for (int round = 0; round < 40; ++round) {
            // Words up to various points of a block, then a look ahead (twice: the second changes
            // nothing), then on across the block's end into the block looked ahead to.
            for (int i = 0; i < 97 * round % 700; ++i)
                mismatches += block() != reference();
            block.look_ahead();
            block.look_ahead();
            for (int i = 0; i < 700; ++i)
                mismatches += block() != reference();
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(Mt19937Block, DiscardAndComparisonFollowStdMt19937) {
    for (const unsigned long long n : {0ull, 1ull, 623ull, 624ull, 625ull, 40000ull, 123457ull}) {
        Mt19937Block block(42u);
        std::mt19937 reference(42u);
        block.discard(n);
        reference.discard(n);
        EXPECT_TRUE(block == reference) << n;
        Mt19937Block other(42u);
        other.discard(n + 1);
        EXPECT_FALSE(block == other) << n;
        other = block;
        EXPECT_TRUE(block == other) << n;
        EXPECT_EQ(block(), reference()) << n;
    }
}

// n steps of one ulp from d (towards +infinity for n > 0).
double ulps_away(double d, int n) {
    for (; n > 0; --n)
        d = std::nextafter(d, std::numeric_limits<double>::infinity());
    for (; n < 0; ++n)
        d = std::nextafter(d, -std::numeric_limits<double>::infinity());
    return d;
}

TEST(FloatRoundingGuard, RefusesDoublesNearAMidpointOrOutsideTheNormalFloats) {
    const double one = 1.0;
    const double midpoint = 1.0 + 0x1p-24;  // halfway between 1 and the next float
    struct Case {
        const char* name;
        double d;
        bool certain;
    };
    const Case cases[] = {
        {"a float", one, true},
        {"a midpoint", midpoint, false},
        {"one ulp below a midpoint", ulps_away(midpoint, -1), false},
        {"1024 ulps above a midpoint", ulps_away(midpoint, 1024), false},
        {"1025 ulps above a midpoint", ulps_away(midpoint, 1025), true},
        {"1025 ulps below a midpoint", ulps_away(midpoint, -1025), true},
        {"a midpoint of negatives", -(3.0 + 0x1p-23), false},
        {"just below a power of two", ulps_away(2.0, -1), true},
        {"just above a power of two", ulps_away(2.0, 1), true},
        {"2^-125, the smallest accepted", 0x1p-125, true},
        {"2^-126, the smallest normal float", 0x1p-126, false},
        {"a subnormal float", 1.0e-40, false},
        {"just below 2^127", ulps_away(0x1p127, -2000), true},
        {"2^127", 0x1p127, false},
        {"beyond every float", 1.0e39, false},
        {"zero", 0.0, false},
        {"negative zero", -0.0, false},
        {"infinity", std::numeric_limits<double>::infinity(), false},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const InstructionSet set : vector_paths()) {
        for (const Case& c : cases) {
            EXPECT_EQ(float_rounding_certain(set, c.d), c.certain)
                << instruction_set_name(set) << ": " << c.name;
        }
    }
}

TEST(FloatRoundingGuard, WhatItAcceptsRoundsAlikeForEveryNeighbour) {
    // Doubles spread over the float range and crowded near midpoints; whatever the guard
    // accepts, its neighbours 12 ulps either way (more than sine and cosine from the two
    // libraries can move a product) round to the same float.
    std::mt19937_64 pick(9u);
    for (const InstructionSet set : vector_paths()) {
        int accepted = 0;
        for (int i = 0; i < 20000; ++i) {
            const int exponent = static_cast<int>(pick() % 250) - 124;
            double d = std::ldexp(1.0 + static_cast<double>(pick() >> 12) * 0x1p-52, exponent);
            if (i % 2 == 0) {  // near a midpoint: its dropped bits close to 1 then 28 zeros
                std::uint64_t bits = 0;
                std::memcpy(&bits, &d, sizeof bits);
                bits = (bits & ~0x1FFFFFFFull) + 0x10000000ull + (pick() % 4096) - 2048;
                std::memcpy(&d, &bits, sizeof d);
            }
            if (!float_rounding_certain(set, d)) continue;
            ++accepted;
            const float f = static_cast<float>(d);
            for (int n = -12; n <= 12; ++n) {
                ASSERT_EQ(bits_of(static_cast<float>(ulps_away(d, n))), bits_of(f))
                    << instruction_set_name(set) << ": " << d << ", " << n << " ulps away";
            }
        }
        EXPECT_GT(accepted, 10000) << instruction_set_name(set);
    }
}

TEST(FastPath, EachGuardedProductOnItsOwnSendsItsBlockToThePlainFormulas) {
    // Particles whose one product, height = sin * r * sin_incl, orbit_x = cos * r or
    // orbit_y = sin * r * cos_incl, lies so close to a rounding midpoint that the C library's sine
    // or cosine and SLEEF's (one ulp apart at these phases, with Debian 12's SLEEF) round it to
    // different floats, while the other two products round alike. Only the guard on that product
    // can keep the block out of the lanes, observed or not. Found by a search over phases and
    // radii. On a flat disc (sin_incl +-0) the height is a zero taken in lanes, which must not let
    // the other two products through unguarded.
    struct Case {
        const char* product;
        float phase, radius, sin_incl, cos_incl;
    };
    const Case cases[] = {
        {"height", 0x1.ee921cp-1f, 0x1.e47984p+7f, 1.0f, 0.75f},
        {"orbit_y", 0x1.ee921cp-1f, 0x1.e47984p+7f, 0.75f, 1.0f},
        {"orbit_x", 0x1.fcb4bp+1f, 0x1.a4545ep+7f, 0.75f, 0.6f},
        {"orbit_y of a flat orbit", 0x1.ee921cp-1f, 0x1.e47984p+7f, 0.0f, 1.0f},
        {"orbit_x of a flat orbit", 0x1.fcb4bp+1f, 0x1.a4545ep+7f, -0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        const double sin = std::sin(static_cast<double>(c.phase));
        const double cos = std::cos(static_cast<double>(c.phase));
        const double r = c.radius;
        const double products[] = {sin * r * c.sin_incl, cos * r, sin * r * c.cos_incl};
        ParticleSet plain(8);  // one block of every path's width
        for (int k = 1; k <= plain.count; ++k) {
            plain.radius[k] = c.radius;
            plain.angular_speed[k] = kepler_angular_speed(30.0, c.radius);
            // A phase that this step's advance takes exactly to the one the case needs.
            float start = c.phase - plain.angular_speed[k];
            while (start + plain.angular_speed[k] < c.phase)
                start = std::nextafter(start, 10.0f);
            while (start + plain.angular_speed[k] > c.phase)
                start = std::nextafter(start, -10.0f);
            ASSERT_EQ(start + plain.angular_speed[k], c.phase);
            plain.phase[k] = start;
            plain.sin_incl[k] = c.sin_incl;
            plain.cos_incl[k] = c.cos_incl;
            plain.cos_node[k] = 1.0f;
        }
        const DiscParameters params;
        const StepConstants constants = derive_step_constants(params);
        for (const InstructionSet set : vector_paths()) {
            SCOPED_TRACE(instruction_set_name(set));
            int refused = 0;
            for (const double product : products)  // a flat orbit's zero height passes
                refused += float_rounding_certain(set, product) || product == 0.0 ? 0 : 1;
            ASSERT_EQ(refused, 1) << "the fixture no longer isolates one product";
            double lanes[8];
            const std::uint32_t words[8] = {};
            const int blocks = plain.count / lane_deviates(set, words, lanes);
            for (const bool observed : {false, true}) {
                ParticleSet fast = plain;
                ParticleSet reference = plain;
                DeviateStream plain_stream(1u);
                DeviateStream fast_stream(1u);
                Observation plain_observation(params, ObservationParameters{}, plain.count);
                Observation fast_observation(params, ObservationParameters{}, plain.count);
                int handed_over = 0;
                if (observed) {
                    advance_particles(reference, params, constants, plain_stream,
                                      plain_observation);
                    handed_over = advance_particles_fast(fast, params, constants, fast_stream,
                                                         fast_observation, set);
                } else {
                    advance_particles(reference, params, constants, plain_stream);
                    handed_over = advance_particles_fast(fast, params, constants, fast_stream, set);
                }
                EXPECT_EQ(first_difference(reference, fast), "") << "observed " << observed;
                EXPECT_EQ(
                    testing::observation_difference(plain_observation, fast_observation, true), "");
                EXPECT_EQ(handed_over, blocks) << "observed " << observed;
            }
        }
    }
}

TEST(FastPath, CountsWhatItHandsToThePlainFormulas) {
    // Eight particles alike, so every block of every width alike: with safe products and radii
    // nothing goes to the plain formulas; below the respawn threshold (r_min 75) every block's
    // radius part does, and only that. (A refused product is counted in the test above.)
    struct Case {
        const char* name;
        float radius;
        bool handed_over;
    };
    const Case cases[] = {{"no respawn", 100.0f, false}, {"every particle respawns", 30.0f, true}};
    const DiscParameters params;
    const StepConstants constants = derive_step_constants(params);
    for (const Case& c : cases) {
        ParticleSet particles(8);
        for (int k = 1; k <= particles.count; ++k) {
            particles.radius[k] = c.radius;
            particles.angular_speed[k] = kepler_angular_speed(params.kepler_k, c.radius);
            particles.phase[k] = 1.0f;
            particles.sin_incl[k] = 0.3f;
            particles.cos_incl[k] = 0.95f;
            particles.cos_node[k] = 1.0f;
        }
        for (const InstructionSet set : vector_paths()) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::string(instruction_set_name(set)));
            double lanes[8];
            const std::uint32_t words[8] = {};
            const int blocks = particles.count / lane_deviates(set, words, lanes);
            ParticleSet fast = particles;
            DeviateStream stream(1u);
            EXPECT_EQ(advance_particles_fast(fast, params, constants, stream, set),
                      c.handed_over ? blocks : 0);
            ParticleSet observed = particles;
            Observation observation(params, ObservationParameters{}, particles.count);
            EXPECT_EQ(advance_particles_fast(observed, params, constants, stream, observation, set),
                      c.handed_over ? blocks : 0);
        }
    }
}

TEST(FastPath, AFlatDiscStaysInTheLanes) {
    // What 200 steps hand to the plain formulas on each vector path. A flat disc's heights, all
    // zeros, must not send its blocks there: what may still go is a block with a phase to wrap
    // (every 200th or so, on SSE2 only, which cannot wrap in lanes) or with a product near a
    // rounding midpoint (a few in a million). The shipped disc for comparison.
    struct Case {
        const char* name;
        DiscParameters params;
        std::optional<ObservationParameters> observer;
    };
    const DiscParameters flat = with_settings({{"polar_angle_deg", 90.0}});
    const Case cases[] = {
        {"shipped values", DiscParameters{}, std::nullopt},
        {"flat disc", flat, std::nullopt},
        {"flat disc, observed", flat, ObservationParameters{}},
        {"flat disc, the lamp at the centre at a height of -0, observed",
         with_settings(
             {{"polar_angle_deg", 90.0}, {"source_distance", 0.0}, {"source_height", -0.0}}),
         observing({{"noise_amplitude", 20.0}})},
        {"the physical front end", physical_front_end(), std::nullopt},
        {"the physical front end, observed", physical_front_end(), physical_observer()},
    };
    constexpr int count = 2000;
    constexpr int steps = 200;
    for (const Case& c : cases) {
        for (const InstructionSet set : vector_paths()) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::string(instruction_set_name(set)));
            auto surface = std::make_unique<Surface>();
            auto state = std::make_unique<DiscState>();
            state->particles = ParticleSet(count);
            state->stream.use(set);
            start_disc(*state, *surface, c.params, 18u);
            std::optional<Observation> o;
            if (c.observer) o.emplace(state->params, *c.observer, count);
            DiscState& s = *state;
            int handed_over = 0;
            for (int i = 0; i < steps; ++i) {
                handed_over +=
                    o ? advance_particles_fast(s.particles, s.params, s.constants, s.stream, *o,
                                               set)
                      : advance_particles_fast(s.particles, s.params, s.constants, s.stream, set);
            }
            double lanes[8];
            const std::uint32_t words[8] = {};
            const int blocks = steps * (count / lane_deviates(set, words, lanes));
            EXPECT_LT(handed_over, blocks / 50) << "of " << blocks << " blocks";
        }
    }
}

TEST(FastPath, LanesTurnEachWordIntoItsDeviate) {
    // Each output word times 2^-32, worked out by hand; the words around the sign bit are where a
    // conversion through signed integers goes wrong. The lanes read the generator's untempered
    // words and temper them: each case hands them the word whose output it names.
    struct Case {
        std::uint32_t word;
        double deviate;
    };
    const Case cases[] = {
        {0u, 0.0},
        {1u, 0x1p-32},
        {0x7FFFFFFFu, 0x1.fffffffcp-2},  // 0.5 - 2^-32
        {0x80000000u, 0.5},
        {0x80000001u, 0x1.00000002p-1},  // 0.5 + 2^-32
        {0xC0000000u, 0.75},
        {0xFFFFFFFEu, 0x1.fffffffcp-1},  // 1 - 2^-31
        {0xFFFFFFFFu, 0x1.fffffffep-1},  // 1 - 2^-32, the largest deviate
        {0x12345678u, 0x1.2345678p-4},
    };
    constexpr int n = static_cast<int>(std::size(cases));
    for (const InstructionSet set : vector_paths()) {
        // Every word through every lane: the words from `first` on, wrapping round the table.
        for (int first = 0; first < n; ++first) {
            std::uint32_t words[8];
            for (int j = 0; j < 8; ++j)
                words[j] = untempered(cases[(first + j) % n].word);
            double out[8] = {};
            const int lanes = lane_deviates(set, words, out);
            ASSERT_GE(lanes, 2) << instruction_set_name(set);
            ASSERT_LE(lanes, 8) << instruction_set_name(set);
            for (int j = 0; j < lanes; ++j) {
                EXPECT_EQ(out[j], cases[(first + j) % n].deviate)
                    << instruction_set_name(set) << ", lane " << j << ", word "
                    << cases[(first + j) % n].word;
            }
        }
    }
    double out[8] = {};
    const std::uint32_t words[8] = {};
    EXPECT_EQ(lane_deviates(InstructionSet::plain, words, out), 0);
}

TEST(FastPath, MultiplyAndAddAreNeverFused) {
    // (1 + 2^-27)^2 = 1 + 2^-26 + 2^-54: rounded to double the product loses the 2^-54, so the
    // separate multiply and add give exactly 0, where a fused multiply-add gives 2^-54.
    const double a = 1.0 + 0x1p-27;
    const double c = -(1.0 + 0x1p-26);
    ASSERT_EQ(std::fma(a, a, c), 0x1p-54);
    for (const InstructionSet set : runnable_instruction_sets()) {
        EXPECT_EQ(multiply_add(set, a, a, c), 0.0) << instruction_set_name(set);
    }
}

double total(const std::vector<double>& v) {
    double t = 0.0;
    for (const double x : v)
        t += x;
    return t;
}

TEST(ObservedFastPath, SameAsThePlainObservedStepForThousandsOfSteps) {
    struct Case {
        const char* name;
        DiscParameters params;
        ObservationParameters observer;
        std::uint32_t seed;
        int count;  // not always a multiple of the lane widths or the chunk, so the tails run too
        int steps;
    };
    const DiscParameters evolving = with_settings({{"drift_rate", 0.02},
                                                   {"respawn_spread", 0.5},
                                                   {"expansion_rate", 0.0002},
                                                   {"softening", 5.0}});
    const Case cases[] = {
        {"shipped values", DiscParameters{}, ObservationParameters{}, 1u, 403, 3000},
        {"shipped values, largest seed", DiscParameters{}, ObservationParameters{}, 0xFFFFFFFFu,
         317, 2000},
        {"noise, drift, respawn spread, expansion and softening", evolving,
         observing({{"noise_amplitude", 1500.0}}), 3u, 501, 3000},
        {"exponent 1 with noise", evolving,
         observing({{"illum_exponent", 1.0}, {"noise_amplitude", 40.0}}), 4u, 300, 2000},
        {"exponent 0.5", with_settings({{"drift_rate", 0.05}}),
         observing({{"illum_exponent", 0.5}}), 5u, 299, 2000},
        {"exponent 3.7, tilted view, raised source",
         with_settings({{"view_tilt_deg", 60.0},
                        {"source_height", 20.0},
                        {"source_azimuth_deg", 30.0},
                        {"softening", 0.5}}),
         observing({{"illum_exponent", 3.7}}), 6u, 300, 2000},
        {"a velocity span that leaves most particles outside the bins",
         with_settings({{"view_tilt_deg", 60.0}}),
         observing({{"velocity_span", 3000.0}, {"noise_amplitude", 10.0}}), 7u, 300, 2000},
        {"fast turns wrap the phase every step, expansion carries particles away",
         with_settings({{"r_min", 1.0}, {"r_max", 5.0}, {"expansion_rate", 0.002}}),
         observing({{"noise_amplitude", 3.0}}), 8u, 200, 2000},
        {"flat disc", with_settings({{"polar_angle_deg", 90.0}}), ObservationParameters{}, 9u, 301,
         1000},
        {"flat disc, the lamp at the centre, noise",
         with_settings({{"polar_angle_deg", 90.0}, {"source_distance", 0.0}}),
         observing({{"noise_amplitude", 20.0}}), 10u, 299, 1000},
        {"flat disc, the lamp at the centre, a height of -0, exponent 1",
         with_settings(
             {{"polar_angle_deg", 90.0}, {"source_distance", 0.0}, {"source_height", -0.0}}),
         observing({{"illum_exponent", 1.0}}), 11u, 300, 1000},
        {"flat disc as the physical front end sets it", physical_front_end(), physical_observer(),
         12u, 303, 1000},
        // Every particle on one circle seen face-on: whole vectors of particles in the same
        // profile bin, delay bin and map cell.
        {"a thin ring seen face-on", with_settings({{"r_min", 300.0}, {"r_max", 300.0}}),
         ObservationParameters{}, 13u, 301, 1000},
        {"a thin ring seen face-on, exponent 3.7, noise",
         with_settings({{"r_min", 300.0}, {"r_max", 300.0}}),
         observing({{"illum_exponent", 3.7}, {"noise_amplitude", 2000.0}}), 14u, 299, 1000},
        {"a thin ring seen at 60 degrees",
         with_settings({{"r_min", 120.0}, {"r_max", 120.0}, {"view_tilt_deg", 60.0}}),
         observing({{"velocity_span", 20000.0}}), 15u, 300, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lockstep runs(c.params, c.seed, c.count, c.observer);
        ASSERT_TRUE(runs.run(1, c.steps));
        // Every case observes something: the comparisons were not of empty histograms.
        const Observation& o = runs.plain_observation();
        EXPECT_GT(total(o.velocity_delay), 0.0);
        EXPECT_GT(total(o.delay_hist), 0.0);
    }
}

// Where the lanes' weight (1 / dist)^2 leaves std::pow to decide: exactly where the square lies
// within pow_margin of an ulp of a rounding midpoint, measured here with fma (the lanes split the
// base instead). Everywhere else the lanes' weight is std::pow's. A million consecutive floats
// from four places, which reach squares on both sides of the margin and std::pow's own
// misroundings.
TEST(ObservedFastPath, WeightShortcutLeavesToPowExactlyTheSquaresWithinTheMargin) {
    volatile double two = 2.0;  // so that the compiler cannot turn pow into a multiplication
    constexpr int n = 1 << 18;
    std::vector<float> dist(n);
    std::vector<double> got(n);
    for (const InstructionSet set : vector_paths()) {
        long just_outside = 0;  // squares between the margin and twice the margin
        long misrounded = 0;    // where std::pow is not base * base
        for (const float start : {0.37f, 60.0f, 1234.5f, 3.0e7f}) {
            dist[0] = start;
            for (int i = 1; i < n; ++i)
                dist[i] = std::nextafter(dist[i - 1], 1e30f);
            kernels_for(set)->illumination_weights(dist.data(), got.data(), n, 2);
            for (int i = 0; i < n; ++i) {
                const double base = 1.0 / static_cast<double>(dist[i]);
                const double hi = base * base;
                const double pow_weight = std::pow(base, two);
                misrounded +=
                    std::bit_cast<std::uint64_t>(hi) != std::bit_cast<std::uint64_t>(pow_weight);
                int exponent = 0;
                const bool power_of_two = std::frexp(hi, &exponent) == 0.5;
                const double miss =
                    0.5 - std::fabs(std::fma(base, base, -hi)) / std::ldexp(1.0, exponent - 53);
                const bool taken = !power_of_two && miss > pow_margin;
                just_outside += taken && miss <= 2 * pow_margin;
                ASSERT_EQ(!std::isnan(got[i]), taken)
                    << instruction_set_name(set) << ", dist " << dist[i] << ", miss " << miss;
                if (taken) {
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(got[i]),
                              std::bit_cast<std::uint64_t>(pow_weight))
                        << instruction_set_name(set) << ", dist " << dist[i];
                }
            }
        }
        EXPECT_GT(just_outside, 1000) << instruction_set_name(set);
        EXPECT_GT(misrounded, 100) << instruction_set_name(set);
    }
}

TEST(ObservedFastPath, ManyParticlesOutsideTheBinsAndRespawnsTakingASixthDeviate) {
    // The span puts most velocities outside the profile, and the spread respawns particles, so
    // that their sixth deviate shifts every later particle's noise and threshold deviates.
    const DiscParameters params =
        with_settings({{"drift_rate", 0.03}, {"respawn_spread", 0.8}, {"view_tilt_deg", 45.0}});
    Lockstep runs(params, 9u, 400,
                  observing({{"velocity_span", 2000.0}, {"noise_amplitude", 5.0}}));
    ASSERT_TRUE(runs.run(1, 2000));
    const Observation& o = runs.plain_observation();
    EXPECT_GT(o.profile_missed, o.delay_count / 4);
    std::mt19937 five_deviates_each(9u);
    five_deviates_each.discard(4ull * 400 + 5ull * 400 * 2000);
    EXPECT_FALSE(runs.plain().stream.engine() == five_deviates_each) << "no particle respawned";
}

TEST(ObservedFastPath, SameAsThePlainObservedStepWithNaNInfiniteAndStandingRadii) {
    // NaN radii are respawned (NaN positions, depths and delays on the way); infinite ones give
    // infinite or NaN positions; 1e30 stands still (its speed does not move its phase), so its
    // depth repeats and its velocity is a signed zero, which the noise deviates decide.
    const Injection injections[] = {
        {1, nan_f, true},     {2, nan_f, false},   {9, -nan_f, true},   {10, 0.0f, true},
        {17, inf_f, true},    {18, 1.0e30f, true}, {19, 1.0e30f, true}, {25, -inf_f, true},
        {26, inf_f, false},   {33, 3.0e38f, true}, {34, nan_f, true},   {100, 75.0f, true},
        {101, 1.0e30f, true},
    };
    const DiscParameters mixed = with_settings({{"drift_rate", 0.01},
                                                {"respawn_spread", 0.3},
                                                {"expansion_rate", 0.0001},
                                                {"softening", 2.0}});
    struct Setting {
        DiscParameters params;
        ObservationParameters observer;
    };
    const Setting settings[] = {
        {DiscParameters{}, ObservationParameters{}},
        {mixed, observing({{"noise_amplitude", 200.0}, {"illum_exponent", 1.0}})},
        {mixed, observing({{"illum_exponent", 3.7}})},
    };
    for (const Setting& setting : settings) {
        Lockstep runs(setting.params, 12u, 300, setting.observer);
        run_with_injections(runs, setting.params.kepler_k, injections);
    }
}

}  // namespace
}  // namespace discsim
