// The respawn rule: a particle whose radius has fallen below the (spread) inner threshold is put
// back near the outer radius.
#pragma once

#include "model/deviate_stream.h"
#include "model/vector_kernels.h"

namespace discsim {

// The threshold from particle k's threshold deviate u: r_min, spread by respawn_spread. Kept at
// full precision, never rounded to float.
inline double respawn_threshold(double u, const StepValues& v) {
    return (u - 0.5) * v.r_min * v.respawn_spread + v.r_min;
}

// Takes the threshold deviate, drawn for every particle whatever the spread; a radius below the
// threshold, or NaN (which fails the comparison), is respawned near r_max with a second deviate.
template <class Arrays>
inline void respawn_below_threshold(Arrays& a, int k, const StepValues& v, DeviateStream& stream) {
    const double threshold = respawn_threshold(stream.next_deviate(), v);
    if (!(static_cast<double>(a.radius[k]) >= threshold)) {
        const double u2 = stream.next_deviate();
        a.radius[k] = static_cast<float>((u2 - 0.5) * v.r_max * v.respawn_spread + v.r_max);
    }
}

}  // namespace discsim
