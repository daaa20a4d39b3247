/*
 * Keeps the observer's steps that are compiled only once: the table of settable
 * ObservationParameters fields with its lookup, the bit-for-bit comparison of two observations,
 * and the two per-particle steps called by both the plain step and the fast path. For each
 * particle in a step, observe_velocity must run before observe_delay, because observe_delay reads
 * the depth that observe_velocity stores. The constructor gives every per-particle array one extra
 * slot, so a particle number indexes it directly.
 */
#include "model/observation.h"

#include <array>
#include <cstring>

#include "model/named_fields.h"

namespace discsim {

namespace {

using O = ObservationParameters;
// Each entry ties a name to its member pointer, in ObservationParameters' declaration order, which
// observation_fields promises to keep.
constexpr std::array<ObservationField, 4> fields{{{"illum_exponent", &O::illum_exponent},
                                                  {"velocity_span", &O::velocity_span},
                                                  {"velocity_scale", &O::velocity_scale},
                                                  {"noise_amplitude", &O::noise_amplitude}}};

// One slot more than particles, with slot 0 unused: 3 particles give arrays of 4 floats, indexed
// 1..3.
std::size_t slots_for(int count) {
    return static_cast<std::size_t>(count) + 1;
}

}  // namespace

std::span<const ObservationField> observation_fields() {
    return fields;
}

std::optional<ObservationField> find_observation_field(std::string_view name) {
    return find_named(observation_fields(), name);
}

namespace {
template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
    // Compares bytes, not values: NaNs with equal bits match, while 0.0 and -0.0 differ, so only
    // bit-identical runs compare equal.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}
bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
}  // namespace

bool same_observation(const Observation& a, const Observation& b) {
    return same_bits(a.depth, b.depth) && same_bits(a.prev_depth, b.prev_depth) &&
           same_bits(a.los_velocity, b.los_velocity) && same_bits(a.delay, b.delay) &&
           same_bits(a.line_profile, b.line_profile) && same_bits(a.delay_hist, b.delay_hist) &&
           same_bits(a.velocity_delay, b.velocity_delay) && same_bits(a.delay_sum, b.delay_sum) &&
           same_bits(a.mean_delay, b.mean_delay) && a.delay_count == b.delay_count &&
           a.steps == b.steps && a.profile_missed == b.profile_missed &&
           a.delay_missed == b.delay_missed &&
           same_bits(a.delay_missed_weight, b.delay_missed_weight);
}

int observe_velocity(Observation& o, const ObservedStep& s, int k, float sky_y, float height,
                     const StepValues& v, DeviateStream& stream) {
    // Formed in double from the float inputs and rounded once to float on storing.
    o.depth[k] = static_cast<float>(-static_cast<double>(sky_y) * v.sin_view +
                                    v.cos_view * static_cast<double>(height));
    const double depth = o.depth[k];
    // The change is taken from the stored float depth, the very value kept as prev_depth below, so
    // consecutive steps subtract exactly what was stored.
    const float t = static_cast<float>(-(depth - static_cast<double>(o.prev_depth[k])) *
                                       s.velocity_scale / v.kepler_k);
    // The four noise deviates are a particle's first in every step, drawn whatever the
    // amplitude, before the threshold deviate.
    const double u1 = stream.next_deviate();
    const double u2 = stream.next_deviate();
    const double u3 = stream.next_deviate();
    const double u4 = stream.next_deviate();
    // With noise_amplitude 0 and finite deviates the noise term is zero, so the velocity is t
    // rounded back to float.
    o.los_velocity[k] = static_cast<float>((u1 + u2 + u3 + u4 - 2.0) * s.noise_amplitude + t);
    o.prev_depth[k] = o.depth[k];
    return fillable_profile_bin(o.los_velocity[k], s.velocity_span);
}

int observe_delay(Observation& o, const ObservedStep& s, int k, float source_dist) {
    // Summed in double and rounded once, so the delay bin is measured against source_depth from
    // this float.
    o.delay[k] = static_cast<float>(static_cast<double>(o.depth[k]) + source_dist);
    return fillable_delay_bin(o.delay[k], s.source_depth);
}

float derive_source_depth(const DiscParameters& disc) {
    const SourcePoint source = derive_source_point(disc);
    const double t = degrees_to_radians(disc.view_tilt_deg);
    // The same sign as a particle's depth (-sky_y * sin_view): with +sin(t) * source_y the delay
    // axis of any source off the x axis would start 2 sin(t) source_y away from where the light
    // of the particles beside the source arrives.
    return static_cast<float>(-std::sin(t) * source.source_y + std::cos(t) * source.source_height);
}

// The map alone is 1001 × 1001 doubles, about 8 MB, allocated here once for the whole run.
Observation::Observation(const DiscParameters& disc, const ObservationParameters& p, int count)
    : params(p),
      source_depth(derive_source_depth(disc)),
      depth(slots_for(count), 0.0f),
      prev_depth(slots_for(count), 0.0f),
      los_velocity(slots_for(count), 0.0f),
      delay(slots_for(count), 0.0f),
      line_profile(histogram_slots, 0.0f),
      delay_hist(histogram_slots, 0.0),
      velocity_delay(static_cast<std::size_t>(histogram_slots) * histogram_slots, 0.0) {}

}  // namespace discsim
