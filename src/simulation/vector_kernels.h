// The boundary between the plain code and the vector kernels of the step, the generator and the
// drawing. The kernels are built once per instruction set, each set in its own file compiled with
// that set enabled (vector_kernels_<set>.cpp), and each set's file exports one KernelTable. Only
// raw arrays and numbers cross this boundary: those files include no header with inline
// functions, so nothing built for a wider set can be linked in place of the plain code's copy of
// a shared inline function.
#pragma once

#include <cstdint>

#include "simulation/model_constants.h"
#include "simulation/particle_arrays.h"

namespace discsim {

class DeviateStream;
struct DrawKernelArgs;
enum class InstructionSet;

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

// The plain formulas for particles first..end-1, in time_step_fast.cpp. The kernels hand over to
// them any block that the vector arithmetic cannot prove bit-identical, and the tail.
// The orbit part: phase advance, position, projection, source distance and inward drift.
void advance_orbits_plain(const StepKernelArgs& a, int first, int end);
// The radius part: respawn threshold and respawn (with their deviates), expansion, angular speed.
void settle_radii_plain(const StepKernelArgs& a, int first, int end);

// Makes the stream's next block of words current, its first word the next one handed out (the
// vector step has taken the rest of the block without reading them).
void next_block(DeviateStream& stream);

// Every kernel of one instruction set.
struct KernelTable {
    // The step over particles 1..count, bit-identical to advance_particles.
    void (*advance_particles)(const StepKernelArgs& a);
    // One MT19937 block: the 624-word state twisted in place and its tempered words written out.
    void (*twist_and_temper)(std::uint32_t* state, std::uint32_t* words);
    // draw_frame's particle pass over particles 1..count, pixel for pixel.
    void (*draw_particles)(const DrawKernelArgs& a);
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
