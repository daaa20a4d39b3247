/*
 * Turns mt19937_64 words into deviates: uniform ones from the top 53 bits, integers by rejection,
 * and normals in pairs, one kept as a spare.
 */
#include "campaign/random_stream.h"

#include <cmath>

namespace discsim {

double RandomStream::uniform() {
    // Shifting right by 11 keeps 53 bits, and scaling by 2^-53 maps them onto [0, 1) exactly.
    return static_cast<double>(engine_() >> 11) * 0x1.0p-53;
}

std::size_t RandomStream::below(std::size_t n) {
    const std::uint64_t range = n;
    // The largest multiple of n words: words at or above it would favour the small values.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % range;
    std::uint64_t word = engine_();
    while (word >= limit)
        word = engine_();
    return static_cast<std::size_t>(word % range);
}

double RandomStream::normal() {
    if (has_spare_) {
        has_spare_ = false;
        return spare_;
    }
    double u = 0.0, v = 0.0, s = 0.0;
    do {
        u = 2.0 * uniform() - 1.0;
        v = 2.0 * uniform() - 1.0;
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double scale = std::sqrt(-2.0 * std::log(s) / s);
    spare_ = v * scale;
    has_spare_ = true;
    return u * scale;
}

std::uint64_t derived_seed(std::uint64_t seed) {
    std::uint64_t z = seed + 0x9e3779b97f4a7c15u;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

}  // namespace discsim
