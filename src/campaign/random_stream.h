// The campaign's random numbers: a std::mt19937_64, whose words the standard fixes, turned into
// uniform, integer and normal deviates by formulas of our own, so that a seed gives the same
// numbers with every compiler and standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace discsim {

class RandomStream {
  public:
    // The stream of std::mt19937_64 seeded with `seed`.
    explicit RandomStream(std::uint64_t seed) : engine_(seed) {}

    // Uniform on [0, 1): the top 53 bits of the next word.
    double uniform();

    // Uniform on {0, ..., n - 1} without bias (n > 0), by rejecting the few words of an
    // incomplete last block.
    std::size_t below(std::size_t n);

    // Standard normal N(0, 1) by the Marsaglia polar method: two at a time, the second kept for
    // the next call.
    double normal();

  private:
    std::mt19937_64 engine_;
    double spare_ = 0.0;
    bool has_spare_ = false;
};

// A seed for a second stream that shares no obvious pattern with `seed`'s (the splitmix64 mix), so
// that neighbouring seeds (1, 2, ...) never hand one stream's numbers to another.
std::uint64_t derived_seed(std::uint64_t seed);

}  // namespace discsim
