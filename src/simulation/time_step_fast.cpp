/*
 * Dispatches the step to a set's kernel table and supplies the plain per-particle halves that the
 * kernels fall back on. advance_particles_fast gives the kernel the arrays, the values widened to
 * double, and the stream's current word block with its read index. The kernel calls next_block
 * when it needs a fresh block. With no table, the plain advance_particles runs instead.
 */
#include "simulation/time_step_fast.h"

#include "simulation/particle_step.h"
#include "simulation/vector_kernels.h"

namespace discsim {

// The two halves of advance_particles' loop body, with its very formulas.
void advance_orbits_plain(const StepKernelArgs& a, int first, int end) {
    for (int k = first; k < end; ++k)
        advance_orbit(a, k, a.values);
}

void settle_radii_plain(const StepKernelArgs& a, int first, int end) {
    for (int k = first; k < end; ++k)
        settle_radius(a, k, a.values, *a.stream);
}

void next_block(DeviateStream& stream) {
    // The words of the current block left unread here were already taken by the vector step.
    stream.refill();
}

void advance_particles_fast(ParticleSet& p, const DiscParameters& params, const StepConstants& c,
                            DeviateStream& stream, InstructionSet set) {
    const KernelTable* kernels = kernels_for(set);
    if (kernels == nullptr) return advance_particles(p, params, c, stream);
    // next points into the stream, so each word the kernel takes advances the stream itself.
    const Mt19937Block::Cursor cursor = stream.word_cursor();
    kernels->advance_particles(StepKernelArgs{p.pointers(), p.count, step_values(params, c),
                                              cursor.words, cursor.next, &stream});
}

bool float_rounding_certain(InstructionSet set, double d) {
    const KernelTable* kernels = kernels_for(set);
    // Plain has no lane guard to consult, so the answer is false.
    return kernels != nullptr && kernels->rounds_alike(d);
}

double multiply_add(InstructionSet set, double a, double b, double c) {
    const KernelTable* kernels = kernels_for(set);
    // Without kernels, this is a * b + c as the plain build compiles it.
    return kernels != nullptr ? kernels->multiply_add(a, b, c) : a * b + c;
}

int lane_deviates(InstructionSet set, const std::uint32_t* words, double* out) {
    const KernelTable* kernels = kernels_for(set);
    // Plain reports 0 lanes and leaves out unwritten.
    return kernels != nullptr ? kernels->deviates(words, out) : 0;
}

}  // namespace discsim
