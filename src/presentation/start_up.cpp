/*
 * Starts a run and steps it on either path. start_disc stores the parameters, seeds the stream,
 * draws the centre marker and populates the disc, in that order. Each step advances the particles
 * and then draws them, so the frame shows the new positions and erases the previous ones through
 * prev_screen_x/y. same_run compares two runs by their bytes.
 */
#include "presentation/start_up.h"

#include <cstring>

#include "presentation/frame_drawing.h"
#include "presentation/frame_drawing_fast.h"
#include "simulation/population.h"
#include "simulation/time_step_fast.h"

namespace discsim {

std::uint32_t start_disc(DiscState& state, Surface& surface, const DiscParameters& params,
                         std::optional<std::uint32_t> seed) {
    state.params = params;
    // Derived from the stored copy, so the constants always match the parameters the run keeps.
    state.constants = derive_step_constants(state.params);
    // The clock is read once; the seed is returned so a run can be reported and repeated.
    const std::uint32_t used = seed ? *seed : seed_of_clock();
    // Seeding comes before populate_disc, so the population is drawn from the first deviates after
    // the seed.
    state.stream.seed(used);
    draw_centre_marker(surface, state.params);
    populate_disc(state.particles, state.params, state.stream);
    return used;
}

void run_step(DiscState& state, Surface& surface) {
    // Advance first: the draw reads the new screen_x/y and erases what the previous draw
    // remembered.
    advance_particles_fast(state.particles, state.params, state.constants, state.stream);
    draw_frame_fast(surface, state.particles, state.params, state.constants);
}

void run_step_plain(DiscState& state, Surface& surface) {
    advance_particles(state.particles, state.params, state.constants, state.stream);
    draw_frame(surface, state.particles, state.params, state.constants);
}

void run_step(DiscState& state, Surface& surface, Observation& observation) {
    advance_particles_fast(state.particles, state.params, state.constants, state.stream,
                           observation);
    draw_frame_fast(surface, state.particles, state.params, state.constants);
}

void run_step_plain(DiscState& state, Surface& surface, Observation& observation) {
    advance_particles(state.particles, state.params, state.constants, state.stream, observation);
    draw_frame(surface, state.particles, state.params, state.constants);
}

namespace {
// memcmp compares bits, not values: a NaN matches an identical NaN and -0 differs from +0, unlike
// ==. The sizes are checked first, so memcmp reads no more than either vector holds.
bool same_floats(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}
}  // namespace

bool same_run(const DiscState& a, const Surface& sa, const DiscState& b, const Surface& sb) {
    const ParticleSet& p = a.particles;
    const ParticleSet& q = b.particles;
    // The surface's pixel count, one 32-bit word per pixel, compared whole.
    const std::size_t words = static_cast<std::size_t>(surface_width) * surface_height;
    // Only the particle arrays, the engine state and the pixels are compared; an observation, the
    // parameters and the constants are not.
    return same_floats(p.radius, q.radius) && same_floats(p.phase, q.phase) &&
           same_floats(p.angular_speed, q.angular_speed) && same_floats(p.sin_incl, q.sin_incl) &&
           same_floats(p.cos_incl, q.cos_incl) && same_floats(p.sin_node, q.sin_node) &&
           same_floats(p.cos_node, q.cos_node) && same_floats(p.height, q.height) &&
           same_floats(p.orbit_x, q.orbit_x) && same_floats(p.orbit_y, q.orbit_y) &&
           same_floats(p.sky_x, q.sky_x) && same_floats(p.sky_y, q.sky_y) &&
           same_floats(p.screen_x, q.screen_x) && same_floats(p.screen_y, q.screen_y) &&
           same_floats(p.source_dist, q.source_dist) &&
           same_floats(p.prev_screen_x, q.prev_screen_x) &&
           same_floats(p.prev_screen_y, q.prev_screen_y) &&
           a.stream.engine() == b.stream.engine() &&
           std::memcmp(sa.data(), sb.data(), words * sizeof(std::uint32_t)) == 0;
}

}  // namespace discsim
