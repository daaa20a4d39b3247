// The boundary between the plain code and the vector kernels of the step and of the generator.
// Each kernel is built once per instruction set, in a file compiled with that set enabled
// (step_kernels_<set>.cpp; frame_drawing_<set>.cpp for the drawing). Only raw arrays and numbers
// cross this boundary: those files include no header with inline functions, so nothing built for
// a wider set can be linked in place of the plain code's copy of a shared inline function.
#pragma once

#include <cstdint>

namespace discsim {

class DeviateStream;

inline constexpr int mt_block_words = 624;  // MT19937 output words per block

// One step's arrays (slots 1..count are the particles) and its values, widened to double once.
struct StepKernelArgs {
    int count;
    float* radius;
    float* phase;
    float* angular_speed;
    const float* sin_incl;
    const float* cos_incl;
    const float* sin_node;
    const float* cos_node;
    float* orbit_x;
    float* orbit_y;
    float* height;
    float* sky_x;
    float* sky_y;
    float* screen_x;
    float* screen_y;
    float* source_dist;
    double cos_view, sin_view;
    double source_x, source_y, source_height, softening_sq;
    double r_min, r_max, drift_rate, respawn_spread, expansion_rate, kepler_k;
    double full_turn;            // where a phase is wrapped back
    const std::uint32_t* words;  // the stream's current block of 624 output words ...
    int* next_word;              // ... and the index of the next one it hands out
    DeviateStream* stream;       // for the scalar radius update, which takes deviates one by one
};

// The observed step's arrays and values besides the step's own (slots 1..count per particle).
struct ObservedKernelArgs {
    StepKernelArgs step;
    float* depth;
    float* prev_depth;
    float* los_velocity;
    float* delay;
    float* line_profile;
    double* delay_hist;
    double* velocity_delay;  // cell (delay bin d, profile bin v) at v * (bin_count + 1) + d
    double velocity_scale, velocity_span, noise_amplitude, source_depth;
    float illum_exponent;
    int weight_power;  // 2 or 1: the lanes form the weight without pow (proved); 0: pow
    bool profiling;    // false in the first observed step: no profile or map
    // The running totals, carried from chunk to chunk in particle order.
    double delay_sum;
    std::uint64_t profile_missed, delay_missed;
};

// What the lanes leave for the in-order sums of up to observed_chunk particles: each one's
// profile bin and delay bin (-1 for none) and weight (when weight_power is not 0).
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
// Depth, line-of-sight velocity (four deviates), prev_depth, then the radius part (threshold and
// respawn deviates), particle by particle: the stream's order.
void observe_velocities_and_settle_plain(const ObservedKernelArgs& a, int first, int end);
// Delay, bins and weight into the chunk (index k - chunk_first).
void observe_delays_plain(const ObservedKernelArgs& a, int first, int end, int chunk_first,
                          ObservedChunk& chunk);
// The sums, in particle order: line profile, delay sum, delay histogram, map, counters.
void add_observations_in_order(ObservedKernelArgs& a, int first, int end,
                               const ObservedChunk& chunk);

// Makes the stream's next block of words current, its first word the next one handed out (the
// vector step has taken the rest of the block without reading them).
void next_block(DeviateStream& stream);

// Makes the stream's next block readable after the current one, taking nothing.
void look_ahead(DeviateStream& stream);

// The step over particles 1..count, bit-identical to advance_particles.
void advance_particles_sse2(const StepKernelArgs& a);
void advance_particles_avx2(const StepKernelArgs& a);
void advance_particles_avx512(const StepKernelArgs& a);

// The observed step over particles 1..count, bit-identical to the plain observed step.
void advance_particles_observed_sse2(ObservedKernelArgs& a);
void advance_particles_observed_avx2(ObservedKernelArgs& a);
void advance_particles_observed_avx512(ObservedKernelArgs& a);

// The observed step's lane weights (1 / dist)^power for n distances (a multiple of 16), power 2
// or 1: what tools/prove_shortcuts checks against pow over every float.
void illumination_weights_sse2(const float* dist, double* weight, int n, int power);
void illumination_weights_avx2(const float* dist, double* weight, int n, int power);
void illumination_weights_avx512(const float* dist, double* weight, int n, int power);

// One MT19937 block: the 624-word state twisted in place and its tempered words written out.
void twist_and_temper_sse2(std::uint32_t* state, std::uint32_t* words);
void twist_and_temper_avx2(std::uint32_t* state, std::uint32_t* words);
void twist_and_temper_avx512(std::uint32_t* state, std::uint32_t* words);

// Whether the step's guard lets a double be rounded to float in lanes (float_rounding_guard.h).
bool rounds_alike_sse2(double d);
bool rounds_alike_avx2(double d);
bool rounds_alike_avx512(double d);

// a * b + c, multiplied and added lane-wise as the kernels do it: shows whether the compiler fused
// the two into one multiply-add in the files built for that set.
double multiply_add_sse2(double a, double b, double c);
double multiply_add_avx2(double a, double b, double c);
double multiply_add_avx512(double a, double b, double c);

}  // namespace discsim
