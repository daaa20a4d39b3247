#include "model/physical_echo.h"

#include <cmath>
#include <cstdio>

#include "model/population.h"

namespace discsim {

namespace {

std::string percent_text(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g %%", 100.0 * share);
    return text;
}

// The model's delay bin of physical delay bin j: model bin b holds lags [b - 1, b) units.
int model_delay_bin(int j) {
    return j + 1;
}

// The model's profile bin of physical velocity bin i: model bin b holds velocities
// [b - 500, b - 499) bin widths, receding positive with the echo's negative velocity scale.
int model_profile_bin(int i, int half_bins) {
    return i - half_bins + 500;
}

// Divides the bins by total * width, so that Σ bins * width = 1; all 0 when total is not above 0.
void to_unit_integral(std::vector<double>& bins, double total, double width) {
    const double scale = total > 0.0 && std::isfinite(total) ? 1.0 / (total * width) : 0.0;
    for (double& b : bins)
        b *= scale;
}

}  // namespace

std::string innermost_turn_problem(const DiscParameters& params) {
    const double turn = kepler_angular_speed(params.kepler_k, params.r_min);
    if (!(std::fabs(turn) > innermost_turn_warning)) return {};
    char text[200];
    std::snprintf(text, sizeof text,
                  "the innermost orbit turns %.3g rad a step (more than %g): line-of-sight "
                  "velocities, formed from one step's change of depth, are off by more than "
                  "0.01 %%; lower kepler_k or raise r_min",
                  turn, innermost_turn_warning);
    return text;
}

double particle_lag_days(const Observation& o, const EchoModel& m, int k) {
    return (static_cast<double>(o.delay[static_cast<std::size_t>(k)]) - o.source_depth) *
           m.days_per_unit;
}

PhysicalEcho physical_echo(const Observation& o, const EchoModel& m) {
    PhysicalEcho e;
    const int delays = m.delay_bins;
    const int velocities = 2 * m.velocity_half_bins;
    e.delay_axis.width = m.days_per_unit;
    for (int j = 0; j < delays; ++j)
        e.delay_axis.centre.push_back((j + 0.5) * m.days_per_unit);
    e.velocity_axis.width = static_cast<double>(o.params.velocity_span) / bin_count;
    for (int i = 0; i < velocities; ++i)
        e.velocity_axis.centre.push_back(profile_bin_velocity(
            model_profile_bin(i, m.velocity_half_bins), o.params.velocity_span));

    // The model's grid holds all the light (the echo's grids are chosen so): its sum is the whole.
    double all_light = 0.0;
    for (const double cell : o.velocity_delay)
        all_light += cell;
    e.transfer_function.assign(static_cast<std::size_t>(delays), 0.0);
    e.line_profile.assign(static_cast<std::size_t>(velocities), 0.0);
    e.velocity_delay_map.assign(static_cast<std::size_t>(delays) * velocities, 0.0);
    for (int j = 0; j < delays; ++j) {
        for (int b = 0; b < histogram_slots; ++b)
            e.transfer_function[static_cast<std::size_t>(j)] += o.map_cell(model_delay_bin(j), b);
        for (int i = 0; i < velocities; ++i) {
            const double cell =
                o.map_cell(model_delay_bin(j), model_profile_bin(i, m.velocity_half_bins));
            e.velocity_delay_map[static_cast<std::size_t>(j) * velocities + i] = cell;
            e.map_sum += cell;
        }
    }
    for (int i = 0; i < velocities; ++i) {
        for (int d = 0; d < histogram_slots; ++d)
            e.line_profile[static_cast<std::size_t>(i)] +=
                o.map_cell(d, model_profile_bin(i, m.velocity_half_bins));
    }
    for (const double w : e.transfer_function)
        e.transfer_sum += w;
    for (const double w : e.line_profile)
        e.line_sum += w;
    e.delay = delay_moments(e.transfer_function, e.delay_axis);
    e.line = line_moments(e.line_profile, e.velocity_axis);
    to_unit_integral(e.transfer_function, e.transfer_sum, e.delay_axis.width);
    to_unit_integral(e.line_profile, e.line_sum, e.velocity_axis.width);
    to_unit_integral(e.velocity_delay_map, e.map_sum, e.delay_axis.width * e.velocity_axis.width);

    if (all_light > 0.0) {
        e.delay_outside = 1.0 - e.transfer_sum / all_light;
        e.velocity_outside = 1.0 - e.line_sum / all_light;
    }
    if (e.delay_outside > outside_light_warning) {
        e.warnings.push_back(percent_text(e.delay_outside) +
                             " of the light falls at lags beyond "
                             "delay_max; Ψ(τ) and its moments leave it out");
    }
    if (e.velocity_outside > outside_light_warning) {
        e.warnings.push_back(percent_text(e.velocity_outside) +
                             " of the light falls at velocities beyond ±velocity_max; Ψ(v) and "
                             "its moments leave it out");
    }
    if (std::string turn = innermost_turn_problem(m.params); !turn.empty())
        e.warnings.push_back(std::move(turn));
    return e;
}

}  // namespace discsim
