// The boundary between the plain code and the vector kernels of the step and the generator (the
// drawing's kernels are render/frame_drawing_kernels.h). The kernels are built once per instruction
// set, each set in its own file compiled with that set enabled (vector_kernels_<set>.cpp), and each
// set's file exports one KernelTable. Only raw arrays and numbers cross this boundary: those files
// include no header with inline functions, so nothing built for a wider set can be linked in place
// of the plain code's copy of a shared inline function.
#pragma once

#include <cstdint>

#include "model/model_constants.h"
#include "model/particle_arrays.h"

namespace discsim {

class DeviateStream;
enum class InstructionSet;
struct Observation;
struct ObservedStep;

inline constexpr int mt_block_words = 624;  // MT19937 output words per block

// What the step reads besides the arrays: the parameters and the values derived from them, each
// widened to double once per step.
struct StepValues {
    double cos_view, sin_view;
    double source_x, source_y, source_height, softening_sq;
    double r_min, r_max, drift_rate, respawn_spread, expansion_rate, kepler_k;
};

// One step's arrays (slots 1..count are the particles), its values and the random stream.
struct StepKernelArgs : ParticlePointers {
    int count;
    StepValues values;
    const std::uint32_t* words;  // the stream's current block of 624 output words ...
    int* next_word;              // ... and the index of the next one it hands out
    DeviateStream* stream;       // for the plain formulas, which take deviates one by one
};

// The observed step's arguments besides the step's own: the observation's per-particle arrays
// (slots 1..count) and values, and the observation itself with its running sums, which only the
// plain code (the in-order sums and the hand-overs) touches.
struct ObservedKernelArgs {
    StepKernelArgs step;
    Observation* observation;
    ObservedStep* observed;
    float* depth;
    float* prev_depth;
    float* los_velocity;
    float* delay;
    double velocity_scale, velocity_span, noise_amplitude, source_depth;
    // 2 or 1: the lanes form the weight without pow where that is proved exact (NaN elsewhere);
    // 0: every weight comes from pow in the in-order sums.
    int weight_power;
};

// How far inside a rounding midpoint, in ulps, the exact square of a weight's base must lie for
// the lanes to give base * base as std::pow's result (illumination_weight_lanes): std::pow rounds
// a square the other way only nearer the midpoint than this, which
// build/tools/prove_shortcuts/prove_shortcuts checks for every float.
inline constexpr double pow_margin = 0x1.2p-7;

// What the lanes leave for the in-order sums of up to observed_chunk particles: each one's
// profile bin and delay bin (-1 for none) and, with a weight_power, its weight (NaN: use pow).
inline constexpr int observed_chunk = 64;
struct ObservedChunk {
    std::int32_t profile_bin[observed_chunk];
    std::int32_t delay_bin[observed_chunk];
    double weight[observed_chunk];
};

// The plain formulas for particles first..end-1, in time_step_fast.cpp. The kernels hand over to
// them any block that the vector arithmetic cannot prove bit-identical, and the tail.
// The orbit part: phase advance, position, projection, source distance and inward drift.
void advance_orbits_plain(const StepKernelArgs& a, int first, int end);
// The radius part: respawn threshold and respawn (with their deviates), expansion, angular speed.
void settle_radii_plain(const StepKernelArgs& a, int first, int end);

// The observed step's plain formulas for particles first..end-1, in time_step_fast.cpp.
// Depth, line-of-sight velocity (four deviates) and prev_depth, then the radius part (threshold
// and respawn deviates), particle by particle: the stream's order.
void observe_velocities_and_settle_plain(const ObservedKernelArgs& a, int first, int end);
// Delay, bins and weight into the chunk (particle k at k - chunk_first).
void observe_delays_plain(const ObservedKernelArgs& a, int first, int end, int chunk_first,
                          ObservedChunk& chunk);
// The sums in particle order, as the plain observed step adds them: line profile, delay sum,
// delay histogram, map and counters.
void add_observations_in_order(const ObservedKernelArgs& a, int first, int end,
                               const ObservedChunk& chunk);

// Makes the stream's next block of words current, its first word the next one handed out (the
// vector step has taken the rest of the block without reading them).
void next_block(DeviateStream& stream);

// Makes the stream's next block readable after the current one, taking nothing.
void look_ahead(DeviateStream& stream);

// Every kernel of one instruction set.
struct KernelTable {
    // The step over particles 1..count, bit-identical to advance_particles. Both steps return
    // how many times they handed a block's part (orbit, radius; velocity, delay) to the plain
    // formulas (the last particles, too few for a block, always go there and are not counted).
    int (*advance_particles)(const StepKernelArgs& a);
    // The observed step over particles 1..count, bit-identical to the plain observed step.
    int (*advance_particles_observed)(const ObservedKernelArgs& a);
    // The observed step's weights (1 / dist)^power, power 2 or 1, for n distances (a multiple of
    // 8), NaN where pow must decide: what tools/prove_shortcuts checks against pow.
    void (*illumination_weights)(const float* dist, double* weight, int n, int power);
    // One MT19937 twist: the 624 untempered words of the block after `from` into `to` (which may
    // be `from`).
    void (*twist)(const std::uint32_t* from, std::uint32_t* to);
    // Whether the step's guard lets a double be rounded to float in lanes
    // (float_rounding_guard.inl).
    bool (*rounds_alike)(double d);
    // a * b + c, multiplied and added lane-wise as the kernels do it: shows whether the compiler
    // fused the two into one multiply-add in the file built for that set.
    double (*multiply_add)(double a, double b, double c);
    // The deviates the step's lanes make of the words from `words` on, one per lane, into out;
    // returns the number of lanes.
    int (*deviates)(const std::uint32_t* words, double* out);
};

// The kernels of each set, one table per vector_kernels_<set>.cpp.
extern const KernelTable sse2_kernels;
extern const KernelTable avx2_kernels;
extern const KernelTable avx512_kernels;

// The one dispatch point: the kernels of a vector path, or nullptr for plain (and wherever the
// vector paths are not built).
const KernelTable* kernels_for(InstructionSet set);

}  // namespace discsim
