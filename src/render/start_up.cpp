#include "render/start_up.h"

#include "model/population.h"
#include "render/frame_drawing.h"

namespace discsim {

std::uint32_t start_disc(DiscState& state, Surface& surface, const DiscParameters& params,
                         std::optional<std::uint32_t> seed) {
    state.params = params;
    state.constants = derive_step_constants(state.params);
    // The clock is read once; the seed is returned so a run can be reported and repeated.
    const std::uint32_t used = seed ? *seed : seed_of_clock();
    state.stream.seed(used);
    draw_centre_marker(surface, state.params);
    populate_disc(state.particles, state.params, state.stream);
    return used;
}

}  // namespace discsim
