/*
 * Finds once, on first use, which vector paths this processor can run, and maps each path to its
 * kernel table and its name. detect lists plain first, then each wider path whose features the
 * processor reports, so the last entry is the widest; the cached list backs both queries.
 * kernels_for gives nullptr for plain, and for every path when the x86 kernels are not built in,
 * leaving callers to fall back to their plain code.
 */
#include "model/instruction_set.h"

#include <array>

#include "model/vector_kernels.h"

namespace discsim {

namespace {

struct Runnable {
    std::array<InstructionSet, 4> sets{};
    std::size_t count = 0;
};

Runnable detect() {
    Runnable r;
    r.sets[r.count++] = InstructionSet::plain;
#if defined(DISCSIM_X86_KERNELS)
    // The libgcc checks include the operating system's support for the wider registers.
    __builtin_cpu_init();
    r.sets[r.count++] = InstructionSet::sse2;
    // AVX-512 is listed only inside this branch, so it is never offered without AVX2 and FMA.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        r.sets[r.count++] = InstructionSet::avx2;
        if (__builtin_cpu_supports("avx512f")) r.sets[r.count++] = InstructionSet::avx512;
    }
#endif
    return r;
}

const Runnable& runnable() {
    static const Runnable r = detect();
    return r;
}

}  // namespace

InstructionSet widest_instruction_set() {
    const Runnable& r = runnable();
    return r.sets[r.count - 1];
}

std::span<const InstructionSet> runnable_instruction_sets() {
    const Runnable& r = runnable();
    return {r.sets.data(), r.count};
}

const KernelTable* kernels_for(InstructionSet set) {
    switch (set) {
#if defined(DISCSIM_X86_KERNELS)
        case InstructionSet::sse2:
            return &sse2_kernels;
        case InstructionSet::avx2:
            return &avx2_kernels;
        case InstructionSet::avx512:
            return &avx512_kernels;
#endif
        default:
            return nullptr;
    }
}

std::string_view instruction_set_name(InstructionSet set) {
    switch (set) {
        case InstructionSet::plain:
            return "plain";
        case InstructionSet::sse2:
            return "sse2";
        case InstructionSet::avx2:
            return "avx2";
        case InstructionSet::avx512:
            return "avx512";
    }
    return "plain";
}

}  // namespace discsim
