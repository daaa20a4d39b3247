/*
 * Keeps an MT19937 generator as a 624-word state plus a buffer of tempered output words, refilled
 * a block at a time by a twist-and-temper routine chosen per instruction set. next_ indexes the
 * next word handed out; n marks the block used up. look_ahead can twist the following block early
 * into the second half of words_. refill then copies that block down instead of twisting again, so
 * the output sequence is the same either way.
 */
#include "simulation/mt19937_block.h"

#include <algorithm>

#include "simulation/vector_kernels.h"

namespace discsim {

namespace {

// The MT19937 constants: degree 624, middle word 397, twist matrix, upper and lower masks.
constexpr int n = Mt19937Block::block_size;
constexpr int m = 397;
constexpr std::uint32_t matrix_a = 0x9908b0dfu;
constexpr std::uint32_t upper_mask = 0x80000000u;
constexpr std::uint32_t lower_mask = 0x7fffffffu;

std::uint32_t twist_one(std::uint32_t a, std::uint32_t b, std::uint32_t far) {
    const std::uint32_t y = (a & upper_mask) | (b & lower_mask);
    return far ^ (y >> 1) ^ ((y & 1u) != 0 ? matrix_a : 0u);
}

std::uint32_t temper(std::uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    return y ^ (y >> 18);
}

}  // namespace

Mt19937Block::Refill Mt19937Block::refill_for(InstructionSet set) {
    switch (set) {
#if defined(DISCSIM_X86_KERNELS)
        case InstructionSet::sse2:
            return twist_and_temper_sse2;
        case InstructionSet::avx2:
            return twist_and_temper_avx2;
        case InstructionSet::avx512:
            return twist_and_temper_avx512;
#endif
        default:
            return twist_and_temper_plain;
    }
}

void twist_and_temper_plain(std::uint32_t* x, std::uint32_t* words) {
    // The ring is split so k + m stays in range: up to k = 226 it reads x[k + m] ahead, and from k
    // = 227 it reads x[k + m - n], which starts at x[0] and is already twisted this pass.
    for (int k = 0; k < n - m; ++k)
        x[k] = twist_one(x[k], x[k + 1], x[k + m]);
    for (int k = n - m; k < n - 1; ++k)
        x[k] = twist_one(x[k], x[k + 1], x[k + m - n]);
    x[n - 1] = twist_one(x[n - 1], x[0], x[m - 1]);
    // Tempering runs only after the whole twist, because the twist reads the untempered state.
    for (int k = 0; k < n; ++k)
        words[k] = temper(x[k]);
}

Mt19937Block::Mt19937Block(std::uint32_t seed_value)
    : refill_(refill_for(widest_instruction_set())) {
    seed(seed_value);
}

void Mt19937Block::seed(std::uint32_t seed_value) {
    state_[0] = seed_value;
    for (int i = 1; i < n; ++i) {
        const std::uint32_t prev = state_[i - 1];
        state_[i] = 1812433253u * (prev ^ (prev >> 30)) + static_cast<std::uint32_t>(i);
    }
    // next_ = n makes the first draw refill; clearing ahead_ drops any block looked ahead from the
    // old state.
    std::fill(std::begin(words_), std::end(words_), 0u);
    next_ = n;
    ahead_ = false;
}

void Mt19937Block::discard(unsigned long long count) {
    while (count > 0) {
        if (next_ == n) refill();
        // Skips without tempering extra words: with next_ = 600 and count = 50, it skips 24 here,
        // refills, then skips 26.
        const auto step = std::min<unsigned long long>(count, static_cast<unsigned>(n - next_));
        next_ += static_cast<int>(step);
        count -= step;
    }
}

void Mt19937Block::refill() {
    if (ahead_) {
        std::copy(words_ + n, words_ + 2 * n, words_);
        ahead_ = false;
    } else {
        refill_(state_, words_);
    }
    next_ = 0;
}

void Mt19937Block::look_ahead() {
    // A second twist here would skip a whole block of output.
    if (ahead_) return;
    refill_(state_, words_ + n);
    ahead_ = true;
}

void Mt19937Block::use(InstructionSet set) {
    // The state and buffered words are kept; only later refills use the new routine.
    refill_ = refill_for(set);
}

namespace {

// 624 consecutive outputs are the tempered state words, which fix every later word.
template <class A, class B>
bool same_future(A x, B y) {
    // x and y are taken by value, so these draws advance copies and leave the compared generators
    // unchanged.
    for (int i = 0; i < n; ++i) {
        if (x() != y()) return false;
    }
    return true;
}

}  // namespace

bool operator==(const Mt19937Block& a, const Mt19937Block& b) {
    return same_future(a, b);
}

bool operator==(const Mt19937Block& a, const std::mt19937& b) {
    return same_future(a, b);
}

}  // namespace discsim
