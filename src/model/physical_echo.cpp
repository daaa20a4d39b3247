/*
 * Turns an observation's model-unit velocity-delay grid into the echo's physical products.
 * physical_echo maps each echo delay and velocity bin onto a model bin. It sums Ψ(τ) over every
 * model velocity slot and Ψ(v) over every model delay slot, but keeps only the cells inside both
 * grids for Ψ(v, τ). It then takes the moments, normalises each response to unit integral, and
 * warns when too much light lies beyond either grid.
 */
#include "model/physical_echo.h"

#include <cmath>

namespace discsim {

namespace {

// The model's delay bin of physical delay bin j: model bin b holds lags [b - 1, b) units.
int model_delay_bin(int j) {
    // Echo delay bin 0 reads model bin 1, which holds lags [0, 1) units, so echo bin j covers the
    // same lags as model bin j + 1.
    return j + 1;
}

// The model's profile bin of physical velocity bin i: model bin b holds velocities
// [b - 500, b - 499) bin widths, receding positive with the echo's negative velocity scale.
int model_profile_bin(int i, int half_bins) {
    // With half_bins 50, echo bins 0..99 read model bins 450..549, and echo bin 50 reads model bin
    // 500, whose velocities are [0, 1) bin widths.
    return i - half_bins + 500;
}

// The bins divided by total * width, so that Σ bins * width = 1; all 0 when total is not above
// 0.
std::vector<double> unit_integral(const std::vector<double>& bins, double total, double width) {
    std::vector<double> unit(bins.size(), 0.0);
    // A total that is zero, negative, NaN or infinite gives all zeros instead of a division. For
    // bins {2, 6}, total 8 and width 0.5 the result is {0.5, 1.5}, whose sum times 0.5 is 1.
    if (!(total > 0.0) || !std::isfinite(total)) return unit;
    for (std::size_t i = 0; i < bins.size(); ++i)
        unit[i] = bins[i] / (total * width);
    return unit;
}

}  // namespace

std::vector<EchoMoment> echo_moments(const PhysicalEcho& e) {
    return {
        {"centroid_lag", e.delay.centroid_lag, "d"},
        {"median_lag", e.delay.median_lag, "d"},
        {"lag_lower_quartile", e.delay.lower_quartile, "d"},
        {"lag_upper_quartile", e.delay.upper_quartile, "d"},
        {"lag_interquartile_range", e.delay.interquartile_range, "d"},
        {"velocity_centroid", e.line.velocity_centroid, "km/s"},
        {"fwhm", e.line.fwhm, "km/s"},
        {"sigma_line", e.line.sigma_line, "km/s"},
    };
}

double particle_lag_days(const Observation& o, const EchoModel& m, int k) {
    // Example: a delay of 12.5 units, source_depth 2.5 and 0.1 days per unit give a lag of 1.0
    // day; a delay below source_depth gives a negative lag.
    return (static_cast<double>(o.delay[static_cast<std::size_t>(k)]) - o.source_depth) *
           m.days_per_unit;
}

PhysicalEcho physical_echo(const Observation& o, const EchoModel& m) {
    PhysicalEcho e;
    const int delays = m.delay_bins;
    const int velocities = 2 * m.velocity_half_bins;
    e.delay_axis.width = m.days_per_unit;
    // Bin j is centred at (j + 0.5) * days_per_unit, so with 0.1 days per unit bin 0 is centred at
    // 0.05 days.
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
    e.transfer_weight.assign(static_cast<std::size_t>(delays), 0.0);
    e.line_weight.assign(static_cast<std::size_t>(velocities), 0.0);
    e.map_weight.assign(static_cast<std::size_t>(delays) * velocities, 0.0);
    for (int j = 0; j < delays; ++j) {
        // The sum runs across every model profile slot and not just the echo's velocity grid, so
        // Ψ(τ) keeps light at any velocity.
        for (int b = 0; b < histogram_slots; ++b)
            e.transfer_weight[static_cast<std::size_t>(j)] += o.map_cell(model_delay_bin(j), b);
        for (int i = 0; i < velocities; ++i) {
            const double cell =
                o.map_cell(model_delay_bin(j), model_profile_bin(i, m.velocity_half_bins));
            e.map_weight[static_cast<std::size_t>(j) * velocities + i] = cell;
            // map_sum counts only the cells inside both grids.
            e.map_sum += cell;
        }
    }
    for (int i = 0; i < velocities; ++i) {
        // Likewise, Ψ(v) sums every model delay slot, including lags past the echo's delay grid.
        for (int d = 0; d < histogram_slots; ++d)
            e.line_weight[static_cast<std::size_t>(i)] +=
                o.map_cell(d, model_profile_bin(i, m.velocity_half_bins));
    }
    for (const double w : e.transfer_weight)
        e.transfer_sum += w;
    for (const double w : e.line_weight)
        e.line_sum += w;
    e.delay = delay_moments(e.transfer_weight, e.delay_axis);
    e.line = line_moments(e.line_weight, e.velocity_axis);
    e.transfer_function = unit_integral(e.transfer_weight, e.transfer_sum, e.delay_axis.width);
    e.line_profile = unit_integral(e.line_weight, e.line_sum, e.velocity_axis.width);
    e.velocity_delay_map =
        unit_integral(e.map_weight, e.map_sum, e.delay_axis.width * e.velocity_axis.width);

    // Each outside share compares a response's sum with the whole grid: a transfer_sum of 90 out
    // of an all_light of 100 gives a delay_outside of 0.1. With no light both shares stay 0, and
    // no warning follows.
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
