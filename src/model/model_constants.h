// The model's fixed numbers that the plain code and the vector kernels share. Holds no inline
// functions, so the per-instruction-set kernel files may include it (see vector_kernels.h).
#pragma once

namespace discsim {

inline constexpr int particle_count = 10000;
inline constexpr double pi_approx = 3.141592654;  // the model's pi, used in every angle formula
inline constexpr double full_turn = 6.283185308;  // the model's 2 pi

}  // namespace discsim
