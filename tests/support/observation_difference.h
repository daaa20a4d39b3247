// The first difference between two observations, bit for bit, for the tests that run the plain
// and the fast observed step side by side.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "model/observation.h"

namespace discsim::testing {

// Empty when both arrays hold the same bits; else the first difference.
template <class T>
std::string first_array_difference(const char* name, const std::vector<T>& plain,
                                   const std::vector<T>& fast) {
    if (plain.size() == fast.size() &&
        std::memcmp(plain.data(), fast.data(), plain.size() * sizeof(T)) == 0)
        return {};
    for (std::size_t k = 0; k < plain.size() && k < fast.size(); ++k) {
        if (std::memcmp(&plain[k], &fast[k], sizeof(T)) != 0) {
            char text[160];
            std::snprintf(text, sizeof text, "%s[%zu]: plain %.17g, fast %.17g", name, k,
                          static_cast<double>(plain[k]), static_cast<double>(fast[k]));
            return text;
        }
    }
    return std::string(name) + ": sizes differ";
}

// Empty when both observations hold the same bits in every array, sum and counter; else the
// first difference. The map (8 MB) only when asked.
inline std::string observation_difference(const Observation& plain, const Observation& fast,
                                          bool with_map) {
    const std::pair<const char*, const std::vector<float> Observation::*> floats[] = {
        {"depth", &Observation::depth},
        {"prev_depth", &Observation::prev_depth},
        {"los_velocity", &Observation::los_velocity},
        {"delay", &Observation::delay},
        {"line_profile", &Observation::line_profile},
    };
    for (const auto& [name, array] : floats) {
        std::string d = first_array_difference(name, plain.*array, fast.*array);
        if (!d.empty()) return d;
    }
    std::string d = first_array_difference("delay_hist", plain.delay_hist, fast.delay_hist);
    if (!d.empty()) return d;
    if (with_map) {
        d = first_array_difference("velocity_delay", plain.velocity_delay, fast.velocity_delay);
        if (!d.empty()) return d;
    }
    const std::pair<const char*, double Observation::*> sums[] = {
        {"delay_sum", &Observation::delay_sum},
        {"mean_delay", &Observation::mean_delay},
        {"delay_missed_weight", &Observation::delay_missed_weight}};
    for (const auto& [name, sum] : sums) {
        if (std::bit_cast<std::uint64_t>(plain.*sum) != std::bit_cast<std::uint64_t>(fast.*sum)) {
            char text[160];
            std::snprintf(text, sizeof text, "%s: plain %.17g, fast %.17g", name, plain.*sum,
                          fast.*sum);
            return text;
        }
    }
    const std::pair<const char*, std::uint64_t> counters[] = {
        {"delay_count", plain.delay_count - fast.delay_count},
        {"steps", plain.steps - fast.steps},
        {"profile_missed", plain.profile_missed - fast.profile_missed},
        {"delay_missed", plain.delay_missed - fast.delay_missed},
    };
    for (const auto& [name, difference] : counters) {
        if (difference != 0) return std::string(name) + " differs";
    }
    return {};
}

}  // namespace discsim::testing
