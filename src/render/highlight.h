// The highlight: a particle strictly within highlight_radius of the source point is drawn white.
#pragma once

#include <cstdint>

namespace discsim {

inline constexpr float highlight_radius = 60.0f;
inline constexpr std::uint32_t highlight_colour = 0xFFFFFFFFu;

// True when a particle at this distance from the source point is highlighted; false for NaN.
inline bool is_highlighted(float source_dist) {
    return source_dist < highlight_radius;
}

}  // namespace discsim
