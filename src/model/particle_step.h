// One particle's step, formula by formula: the definition of the results, shared by the plain step
// and by the fast path wherever it hands a particle back to the plain formulas. Every formula is
// evaluated in double from the stored floats and rounded once to float when stored; later formulas
// read the stored (rounded) values, as the arrays hold them. Works on any record of the
// per-particle arrays (ParticleSet's vectors or raw pointers), indexed by particle number. The
// vector step mirrors each function in time_step_kernel.inl, under the same name with _lanes.
#pragma once

#include <cmath>

#include "model/deviate_stream.h"
#include "model/phase_wrap.h"
#include "model/population.h"
#include "model/respawn.h"
#include "model/vector_kernels.h"

namespace discsim {

// Advances particle k's phase by its angular speed, wrapped back past a full turn. Returns the
// angular speed it used, which the drift uses too.
template <class Arrays>
inline float turn_phase(Arrays& a, int k) {
    const float speed = a.angular_speed[k];
    a.phase[k] = wrap_phase(static_cast<float>(static_cast<double>(a.phase[k]) + speed));
    return speed;
}

// Places particle k at its phase: height, orbit_x/y on the tilted orbit, sky_x/y after the node
// rotation, screen_x/y after the view tilt.
template <class Arrays>
inline void place_on_orbit(Arrays& a, int k, const StepValues& v) {
    const double phase = a.phase[k];
    const double s = std::sin(phase);
    const double co = std::cos(phase);
    const double radius = a.radius[k];

    a.height[k] = static_cast<float>(s * radius * a.sin_incl[k]);
    a.orbit_x[k] = static_cast<float>(co * radius);
    a.orbit_y[k] = static_cast<float>(s * radius * a.cos_incl[k]);

    const double orbit_x = a.orbit_x[k];
    const double orbit_y = a.orbit_y[k];
    const double cos_node = a.cos_node[k];
    const double sin_node = a.sin_node[k];
    a.sky_x[k] = static_cast<float>(cos_node * orbit_x - sin_node * orbit_y);
    a.sky_y[k] = static_cast<float>(sin_node * orbit_x + cos_node * orbit_y);

    a.screen_x[k] = a.sky_x[k];
    a.screen_y[k] = static_cast<float>(v.cos_view * static_cast<double>(a.sky_y[k]) +
                                       v.sin_view * static_cast<double>(a.height[k]));
}

// Particle k's distance from the source point in the disc frame, softened in quadrature.
template <class Arrays>
inline void measure_source_distance(Arrays& a, int k, const StepValues& v) {
    const double dx = static_cast<double>(a.sky_x[k]) - v.source_x;
    const double dy = static_cast<double>(a.sky_y[k]) - v.source_y;
    const double dz = static_cast<double>(a.height[k]) - v.source_height;
    a.source_dist[k] = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz + v.softening_sq));
}

// Inward drift with the angular speed the phase advance used.
template <class Arrays>
inline void drift_inward(Arrays& a, int k, float speed, const StepValues& v) {
    const double radius = a.radius[k];
    a.radius[k] = static_cast<float>(radius - static_cast<double>(speed) * radius * v.drift_rate);
}

// Scales the radius outward; a rate of zero or below leaves it alone.
template <class Arrays>
inline void expand_radius(Arrays& a, int k, const StepValues& v) {
    if (v.expansion_rate > 0.0) {
        const double r = a.radius[k];
        a.radius[k] = static_cast<float>((v.expansion_rate * r / 1000.0 + 1.0) * r);
    }
}

// The angular speed of particle k's radius, for its next step.
template <class Arrays>
inline void set_angular_speed(Arrays& a, int k, const StepValues& v) {
    a.angular_speed[k] = kepler_angular_speed(v.kepler_k, a.radius[k]);
}

// The orbit part of particle k's step, which takes no deviate.
template <class Arrays>
inline void advance_orbit(Arrays& a, int k, const StepValues& v) {
    const float speed = turn_phase(a, k);
    place_on_orbit(a, k, v);
    measure_source_distance(a, k, v);
    drift_inward(a, k, speed, v);
}

// The radius part of particle k's step: respawn (with its deviates), expansion, angular speed.
template <class Arrays>
inline void settle_radius(Arrays& a, int k, const StepValues& v, DeviateStream& stream) {
    respawn_below_threshold(a, k, v, stream);
    expand_radius(a, k, v);
    set_angular_speed(a, k, v);
}

}  // namespace discsim
