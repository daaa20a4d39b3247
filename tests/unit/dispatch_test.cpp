// The dispatch of the vector paths asked for every instruction set, the ones this processor lacks
// included: each set gets its own step, generator and drawing kernels (a set handed another
// set's kernels would crash a processor without that set), plain gets none, and the processor's
// paths are the ones its flags allow. Kernels run only on the paths this processor runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/instruction_set.h"
#include "model/time_step_fast.h"
#include "model/vector_kernels.h"
#include "render/frame_drawing_kernels.h"
#include "support/mt19937_untemper.h"

namespace discsim {
namespace {

// The processor's feature flags, as the kernel reports them in /proc/cpuinfo.
std::set<std::string> cpu_flags() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::set<std::string> flags;
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        for (std::string flag; words >> flag;)
            flags.insert(flag);
        break;
    }
    return flags;
}

TEST(Dispatch, EachSetGetsItsOwnKernelsAndPlainGetsNone) {
    struct Case {
        InstructionSet set;
        const char* name;
        const KernelTable* step;
        DrawParticlesKernel draw;
    };
#if defined(DISCSIM_X86_KERNELS)
    const Case cases[] = {
        {InstructionSet::plain, "plain", nullptr, nullptr},
        {InstructionSet::sse2, "sse2", &sse2_kernels, sse2_draw_particles},
        {InstructionSet::avx2, "avx2", &avx2_kernels, avx2_draw_particles},
        {InstructionSet::avx512, "avx512", &avx512_kernels, avx512_draw_particles},
    };
    // The three sets' tables and drawing kernels are three different ones.
    EXPECT_NE(sse2_kernels.advance_particles, avx2_kernels.advance_particles);
    EXPECT_NE(avx2_kernels.advance_particles, avx512_kernels.advance_particles);
    EXPECT_NE(sse2_kernels.advance_particles, avx512_kernels.advance_particles);
    EXPECT_NE(sse2_draw_particles, avx2_draw_particles);
    EXPECT_NE(avx2_draw_particles, avx512_draw_particles);
#else
    // Built without the vector paths: every set falls back on plain.
    const Case cases[] = {
        {InstructionSet::plain, "plain", nullptr, nullptr},
        {InstructionSet::sse2, "sse2", nullptr, nullptr},
        {InstructionSet::avx2, "avx2", nullptr, nullptr},
        {InstructionSet::avx512, "avx512", nullptr, nullptr},
    };
#endif
    for (const Case& c : cases) {
        EXPECT_EQ(instruction_set_name(c.set), c.name);
        EXPECT_EQ(kernels_for(c.set), c.step) << c.name;
        EXPECT_EQ(draw_particles_kernel_for(c.set), c.draw) << c.name;
    }
}

TEST(Dispatch, TheRunnablePathsAreTheOnesTheProcessorsFlagsAllow) {
    const std::set<std::string> flags = cpu_flags();
    std::vector<InstructionSet> expected{InstructionSet::plain};
#if defined(DISCSIM_X86_KERNELS)
    expected.push_back(InstructionSet::sse2);  // every x86-64 has it
    // The AVX2 kernels use FMA instructions too (SLEEF's AVX2 build needs them).
    if (flags.count("avx2") != 0 && flags.count("fma") != 0) {
        expected.push_back(InstructionSet::avx2);
        if (flags.count("avx512f") != 0) expected.push_back(InstructionSet::avx512);
    }
#endif
    const auto runnable = runnable_instruction_sets();
    EXPECT_EQ(std::vector<InstructionSet>(runnable.begin(), runnable.end()), expected);
    EXPECT_EQ(widest_instruction_set(), expected.back());
}

TEST(Dispatch, EachRunnablePathWorksInLanesOfItsOwnWidth) {
    // 2 doubles for SSE2, 4 for AVX2, 8 for AVX-512: the generator's deviates show the lanes a
    // path's kernels work in, and plain has none.
    struct Case {
        InstructionSet set;
        int lanes;
    };
    const Case cases[] = {{InstructionSet::plain, 0},
                          {InstructionSet::sse2, 2},
                          {InstructionSet::avx2, 4},
                          {InstructionSet::avx512, 8}};
    const auto runnable = runnable_instruction_sets();
    std::uint32_t words[16];
    for (std::uint32_t i = 0; i < 16; ++i)
        words[i] = untempered(0x10000000u * i);  // the generator's blocks are untempered
    for (const Case& c : cases) {
        if (std::find(runnable.begin(), runnable.end(), c.set) == runnable.end()) continue;
        double out[16] = {};
        EXPECT_EQ(lane_deviates(c.set, words, out), c.lanes) << instruction_set_name(c.set);
        for (int lane = 0; lane < c.lanes; ++lane)
            EXPECT_EQ(out[lane], lane / 16.0) << instruction_set_name(c.set) << ", lane " << lane;
    }
}

}  // namespace
}  // namespace discsim
