// The state word whose MT19937 output is a given word: tempering undone step by step, in the
// reverse order, so that tests can hand the generator's lanes the words whose outputs they want.
#pragma once

#include <cstdint>

namespace discsim {

inline std::uint32_t untempered(std::uint32_t out) {
    std::uint32_t y = out ^ (out >> 18);
    y ^= (y << 15) & 0xefc60000u;  // the mask ends 17 bits up: one pass undoes it
    std::uint32_t x = y;
    for (int i = 0; i < 4; ++i)  // seven bits a pass, from the low end
        x = y ^ ((x << 7) & 0x9d2c5680u);
    return x ^ (x >> 11) ^ (x >> 22);
}

}  // namespace discsim
