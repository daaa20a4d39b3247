// Whether two runs are the same to the last bit: what the fast path is checked against the plain
// one with.
#pragma once

#include "render/start_up.h"
#include "render/surface.h"

namespace discsim {

// True when two runs are the same to the last bit: every particle array, the random stream's
// position and every pixel.
bool same_run(const DiscState& a, const Surface& surface_a, const DiscState& b,
              const Surface& surface_b);

}  // namespace discsim
