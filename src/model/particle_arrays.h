// The per-particle arrays by name: the one list of them that the particle set, the kernels'
// raw-pointer view and every loop over all of them share. Holds no inline functions, so the
// per-instruction-set kernel files may include it (see vector_kernels.h).
#pragma once

namespace discsim {

// One Array per per-particle quantity, particle k in slot k. ParticleSet holds vectors; the
// kernels see the same arrays as raw pointers.
template <class Array>
struct ParticleArrays {
    Array radius, phase, angular_speed;
    Array sin_incl, cos_incl, sin_node, cos_node;
    Array orbit_x, orbit_y, height, sky_x, sky_y;
    Array screen_x, screen_y, source_dist;
    Array prev_screen_x, prev_screen_y;

    // Every array above, in declaration order, and its name.
    using Member = Array ParticleArrays::*;
    struct Named {
        const char* name;
        Member member;
    };
    static constexpr Named all[] = {
        {"radius", &ParticleArrays::radius},
        {"phase", &ParticleArrays::phase},
        {"angular_speed", &ParticleArrays::angular_speed},
        {"sin_incl", &ParticleArrays::sin_incl},
        {"cos_incl", &ParticleArrays::cos_incl},
        {"sin_node", &ParticleArrays::sin_node},
        {"cos_node", &ParticleArrays::cos_node},
        {"orbit_x", &ParticleArrays::orbit_x},
        {"orbit_y", &ParticleArrays::orbit_y},
        {"height", &ParticleArrays::height},
        {"sky_x", &ParticleArrays::sky_x},
        {"sky_y", &ParticleArrays::sky_y},
        {"screen_x", &ParticleArrays::screen_x},
        {"screen_y", &ParticleArrays::screen_y},
        {"source_dist", &ParticleArrays::source_dist},
        {"prev_screen_x", &ParticleArrays::prev_screen_x},
        {"prev_screen_y", &ParticleArrays::prev_screen_y},
    };
};

// The list names every array: an array added to the record but not to the list fails here.
static_assert(sizeof(ParticleArrays<float*>) == sizeof(ParticleArrays<float*>::all) /
                                                    sizeof(ParticleArrays<float*>::all[0]) *
                                                    sizeof(float*));

// The arrays as raw pointers, as the vector kernels take them.
using ParticlePointers = ParticleArrays<float*>;

}  // namespace discsim
