// What an observer of the disc measures: each particle's line-of-sight velocity and light-travel
// delay, gathered into a line profile, a delay histogram and a velocity-delay map.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model/deviate_stream.h"
#include "model/disc_parameters.h"
#include "model/vector_kernels.h"

namespace discsim {

// The observer's parameters with their shipped values, single precision like the model's.
struct ObservationParameters {
    float illum_exponent = 2.0f;      // weight of a particle = (1 / source_dist)^illum_exponent
    float velocity_span = 100000.0f;  // velocity range mapped onto the bin_count profile bins
    float velocity_scale = 80000.0f;  // velocity = -(change of depth per step) * this / kepler_k
    float noise_amplitude = 0.0f;     // spread of the noise added to each velocity
};

// One named, settable field of ObservationParameters.
struct ObservationField {
    std::string_view name;
    float ObservationParameters::*real = nullptr;
};

// Every field of ObservationParameters, in declaration order.
std::span<const ObservationField> observation_fields();

// The field of that name, or nothing.
std::optional<ObservationField> find_observation_field(std::string_view name);

// Profile and delay histograms have bins 0..bin_count; only 2..999 (profile) and 1..999 (delay)
// are ever filled.
inline constexpr int bin_count = 1000;
inline constexpr int histogram_slots = bin_count + 1;
inline constexpr int no_bin = -1;

// Everything the observer keeps for the whole run; allocated once, nothing allocated per step.
// Per-particle arrays have one slot per particle like the ParticleSet (slot 0 unused).
struct Observation {
    Observation(const DiscParameters& disc, const ObservationParameters& params,
                int count = particle_count);

    ObservationParameters params;
    float source_depth;  // the source point's coordinate along the line of sight

    std::vector<float> depth;         // line-of-sight coordinate in this step
    std::vector<float> prev_depth;    // depth of the previous step, 0 before the first
    std::vector<float> los_velocity;  // line-of-sight velocity in this step
    std::vector<float> delay;         // depth + source_dist in this step

    std::vector<float> line_profile;  // summed weights per velocity bin, accumulated in float
    std::vector<double> delay_hist;   // particle-steps per delay bin

    // Summed weights per (delay bin, velocity bin): the line profile spread out over delay, in
    // double. Cell (d, v) is at v * histogram_slots + d: a velocity's delays lie together, which
    // keeps the few hundred kilobytes a step touches on few pages.
    std::vector<double> velocity_delay;

    double delay_sum = 0.0;            // every particle's delay in every step so far
    std::uint64_t delay_count = 0;     // particle-steps summed into delay_sum
    double mean_delay = 0.0;           // delay_sum / delay_count after each step
    std::uint64_t steps = 0;           // steps observed so far
    std::uint64_t profile_missed = 0;  // profiled particle-steps that fell in no profile bin
    std::uint64_t delay_missed = 0;    // particle-steps that fell in no delay bin
    double delay_missed_weight = 0.0;  // weight of the profiled ones among them: light off the map

    double& map_cell(int delay_bin, int profile_bin) {
        return velocity_delay[static_cast<std::size_t>(profile_bin) * histogram_slots +
                              static_cast<std::size_t>(delay_bin)];
    }
    double map_cell(int delay_bin, int profile_bin) const {
        return velocity_delay[static_cast<std::size_t>(profile_bin) * histogram_slots +
                              static_cast<std::size_t>(delay_bin)];
    }
};

// True when two observations hold the same bits everywhere: every per-particle array, both
// histograms, the map, the sums and the counters.
bool same_observation(const Observation& a, const Observation& b);

// The source point's depth, by a particle's depth formula: -sin(t) * source_y + cos(t) *
// source_height, t the view tilt with sin and cos in double (not the rounded ViewTilt), rounded
// once to single precision; 0 at the shipped parameters.
float derive_source_depth(const DiscParameters& disc);

// floor(x) as a 32-bit integer, or nothing when x is NaN or its floor lies outside 32 bits.
inline std::optional<std::int32_t> floor_to_int32(double x) {
    const double f = std::floor(x);
    if (!(f >= -2147483648.0 && f <= 2147483647.0)) return std::nullopt;
    return static_cast<std::int32_t>(f);
}

// The profile bin that a velocity adds to: floor(1000 * v / velocity_span + 500) when that is
// 2..999, else no_bin (bins 0, 1 and 1000 never receive anything; nor do NaN velocities).
inline int fillable_profile_bin(float los_velocity, float velocity_span) {
    const double x = 1000.0 * static_cast<double>(los_velocity) / velocity_span + 500.0;
    const auto bin = floor_to_int32(x);
    return (bin && *bin >= 2 && *bin <= 999) ? *bin : no_bin;
}

// The delay bin that a delay adds to: floor(delay - source_depth) + 1 when that is 1..999, else
// no_bin (bins 0 and 1000 never receive anything; nor do NaN delays).
inline int fillable_delay_bin(float delay, float source_depth) {
    const auto f = floor_to_int32(static_cast<double>(delay) - source_depth);
    if (!f) return no_bin;
    const std::int64_t bin = static_cast<std::int64_t>(*f) + 1;
    return (bin >= 1 && bin <= 999) ? static_cast<int>(bin) : no_bin;
}

// The weight of a lit particle: (1 / source_dist)^illum_exponent, the base rounded to double and
// the power taken by std::pow; 1 / source_dist^2 at the shipped exponent.
inline double illumination_weight(float source_dist, float illum_exponent) {
    const double base = 1.0 / static_cast<double>(source_dist);
    return std::pow(base, static_cast<double>(illum_exponent));
}

// The line-of-sight velocity at the centre of a profile bin.
inline double profile_bin_velocity(int bin, float velocity_span) {
    return (bin - 499.5) * static_cast<double>(velocity_span) / 1000.0;
}

// The delay at the lower edge of a delay bin.
inline double delay_bin_lower_edge(int bin, float source_depth) {
    return (bin - 1) + static_cast<double>(source_depth);
}

// The delay at the centre of a delay bin, which is one unit wide.
inline double delay_bin_centre(int bin, float source_depth) {
    return delay_bin_lower_edge(bin, source_depth) + 0.5;
}

// The observer's constants and running sums for one step, kept in locals for the step's loop.
struct ObservedStep {
    ObservedStep() = default;
    explicit ObservedStep(const Observation& o)
        : velocity_scale(o.params.velocity_scale),
          noise_amplitude(o.params.noise_amplitude),
          velocity_span(o.params.velocity_span),
          illum_exponent(o.params.illum_exponent),
          source_depth(o.source_depth),
          delay_sum(o.delay_sum),
          delay_missed_weight(o.delay_missed_weight),
          profiling(o.steps > 0) {}

    // Stores the sums of a step over count particles back into the observation.
    void finish(Observation& o, int count) const {
        o.delay_sum = delay_sum;
        o.delay_count += static_cast<std::uint64_t>(count);
        // The true mean: the sum over the number of particle-steps it holds.
        o.mean_delay = o.delay_sum / static_cast<double>(o.delay_count);
        o.profile_missed += profile_missed;
        o.delay_missed += delay_missed;
        o.delay_missed_weight = delay_missed_weight;
        ++o.steps;
    }

    double velocity_scale = 0.0, noise_amplitude = 0.0;
    float velocity_span = 0.0f, illum_exponent = 0.0f, source_depth = 0.0f;
    double delay_sum = 0.0;
    double delay_missed_weight = 0.0;
    std::uint64_t profile_missed = 0, delay_missed = 0;
    // The first step's velocity is formed from the whole depth (prev_depth is still 0), a
    // velocity no particle has: that step is left out of the profile and the map.
    bool profiling = false;
};

// The observer's part of particle k's step once its screen position (sky_y, height) is placed:
// its depth and line-of-sight velocity, taking its four noise deviates. Returns the profile bin the
// velocity falls in, or no_bin.
//
// This and observe_delay are compiled once, in observation.cpp, not inline: the plain step and the
// fast path's plain hand-over then run the very same instructions. Where two NaNs meet, which one
// comes out depends on the order in which the compiled code passes them, and two inline copies
// may pass them differently.
int observe_velocity(Observation& o, const ObservedStep& s, int k, float sky_y, float height,
                     const StepValues& v, DeviateStream& stream);

// The observer's part of particle k's step once its source_dist is measured: its delay, stored.
// Returns the delay bin it falls in, or no_bin.
int observe_delay(Observation& o, const ObservedStep& s, int k, float source_dist);

// sum + x into sum, except that a sum that is NaN keeps its NaN. Which NaN a sum of two NaNs
// gives depends on the order in which the compiled code passes them (the processor returns its
// first operand's), and the language leaves that order to the compiler: so the plain step and
// the fast path's in-order sums, compiled apart, could end on different NaNs. The first NaN a
// sum meets is well defined.
inline void add_keeping_nan(double& sum, double x) {
    if (!std::isnan(sum)) sum += x;
}
inline void add_keeping_nan(float& sum, double x) {
    if (!std::isnan(sum)) sum = static_cast<float>(static_cast<double>(sum) + x);
}

// The part of particle k's observation that depends on the order of the particles, added in the
// plain step's order: its weight into the line profile and the velocity-delay map (not in the
// first observed step; weight is read only for a profile bin then), its delay into the delay sum
// and histogram, and the counters of what fell outside the bins.
inline void add_observation(Observation& o, ObservedStep& s, int k, int profile_bin, int delay_bin,
                            double weight) {
    if (s.profiling) {
        if (profile_bin != no_bin) {
            add_keeping_nan(o.line_profile[profile_bin], weight);
        } else {
            ++s.profile_missed;
        }
    }
    add_keeping_nan(s.delay_sum, o.delay[k]);
    if (delay_bin != no_bin) {
        o.delay_hist[delay_bin] += 1.0;
        if (s.profiling && profile_bin != no_bin)
            add_keeping_nan(o.map_cell(delay_bin, profile_bin), weight);
    } else {
        ++s.delay_missed;
        if (s.profiling && profile_bin != no_bin) add_keeping_nan(s.delay_missed_weight, weight);
    }
}

}  // namespace discsim
