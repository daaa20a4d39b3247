/*
 * Allocates every per-particle array zeroed at count + 1 slots, and hands the kernels each array's
 * first slot as a raw pointer.
 */
#include "model/particle_set.h"

#include <iterator>

namespace discsim {

ParticleSet::ParticleSet(int n) : count(n) {
    for (const auto& array : all)
        (this->*array.member).assign(slots(), 0.0f);
}

ParticlePointers ParticleSet::pointers() {
    ParticlePointers p{};
    for (std::size_t i = 0; i < std::size(all); ++i)
        p.*ParticlePointers::all[i].member = (this->*all[i].member).data();
    return p;
}

}  // namespace discsim
