// MT19937's tempering, which turns a word of the state into an output word. The generator keeps
// its blocks untempered and tempers a word when it is read, so that the words nobody reads (most
// of them, in a step without noise or respawns) are never tempered.
#pragma once

#include <cstdint>

namespace discsim {

inline constexpr std::uint32_t mt_temper_b = 0x9d2c5680u;
inline constexpr std::uint32_t mt_temper_c = 0xefc60000u;

// The output word of state word y.
constexpr std::uint32_t temper_word(std::uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & mt_temper_b;
    y ^= (y << 15) & mt_temper_c;
    return y ^ (y >> 18);
}

}  // namespace discsim
