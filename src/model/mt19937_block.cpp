/*
 * A Mersenne Twister that keeps its 624 state words as one block, hands them out from the index
 * next_, and twists a whole block at once through a function chosen by instruction set. look_ahead
 * can twist the next block early into the buffer's second half; refill then copies that block down
 * instead of twisting again.
 */
#include "model/mt19937_block.h"

#include <algorithm>

#include "model/vector_kernels.h"

namespace discsim {

namespace {

#include "model/mt19937_twist.inl"

constexpr int n = Mt19937Block::block_size;
constexpr int m = mt_m;

}  // namespace

Mt19937Block::Twist Mt19937Block::twist_for(InstructionSet set) {
    const KernelTable* kernels = kernels_for(set);
    return kernels != nullptr ? kernels->twist : twist_plain;
}

// This also runs in place, as refill calls it: from word n - m on, the third input is read from
// words of the new block already written.
void twist_plain(const std::uint32_t* from, std::uint32_t* to) {
    for (int k = 0; k < n - m; ++k)
        to[k] = twist_word(from[k], from[k + 1], from[k + m]);
    for (int k = n - m; k < n - 1; ++k)
        to[k] = twist_word(from[k], from[k + 1], to[k + m - n]);
    to[n - 1] = twist_word(from[n - 1], to[0], to[m - 1]);
}

Mt19937Block::Mt19937Block(std::uint32_t seed_value) : twist_(twist_for(widest_instruction_set())) {
    seed(seed_value);
}

void Mt19937Block::seed(std::uint32_t seed_value) {
    // The seeded state stands as a block all taken: the first refill twists it.
    std::fill(std::begin(words_), std::end(words_), 0u);
    words_[0] = seed_value;
    for (int i = 1; i < n; ++i) {
        const std::uint32_t prev = words_[i - 1];
        words_[i] = 1812433253u * (prev ^ (prev >> 30)) + static_cast<std::uint32_t>(i);
    }
    next_ = n;
    ahead_ = false;
}

void Mt19937Block::discard(unsigned long long count) {
    while (count > 0) {
        if (next_ == n) refill();
        // Each pass skips at most what is left of the block: with next_ at 600 and count at 100,
        // it skips 24, refills, then skips 76.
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
        twist_(words_, words_);
    }
    next_ = 0;
}

void Mt19937Block::look_ahead() {
    if (ahead_) return;
    twist_(words_, words_ + n);
    ahead_ = true;
}

void Mt19937Block::use(InstructionSet set) {
    twist_ = twist_for(set);
}

namespace {

// 624 consecutive outputs are the tempered state words, which fix every later word.
template <class A, class B>
bool same_future(A x, B y) {
    // The generators came by value, so these draws advance copies and leave the compared operands
    // as they were.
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
