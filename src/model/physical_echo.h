// The echo of an observed run in the field's conventions: lags in days measured from the
// continuum (the lamp's own light), line-of-sight velocities in km/s with receding positive,
// Ψ(τ), Ψ(v) and Ψ(v, τ) normalised to unit integral on the grids the run was set up with, their
// moments in days and km/s, and the warnings that say when they cannot be trusted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/echo_products.h"
#include "model/echo_setup.h"
#include "model/observation.h"
#include "model/observation_warnings.h"

namespace discsim {

struct PhysicalEcho {
    BinAxis delay_axis;  // days: bin j covers [j, j + 1) * delay_step, centres listed
    BinAxis
        velocity_axis;  // km/s, ascending: bin i covers [i - half_bins, i - half_bins + 1) * step
    // Each response twice: the summed weights of the model's light, unnormalised (the model's
    // weight units, (1 / model length)^illum_exponent), and divided to unit integral.
    std::vector<double> transfer_weight;    // Ψ(τ)'s weights, over every velocity
    std::vector<double> transfer_function;  // Ψ(τ) per day: Σ Ψ Δτ = 1 over the delay grid
    double transfer_sum = 0.0;              // Σ transfer_weight
    std::vector<double> line_weight;        // Ψ(v)'s weights, over every lag
    std::vector<double> line_profile;       // Ψ(v) per km/s: Σ Ψ Δv = 1 over the velocity grid
    double line_sum = 0.0;                  // Σ line_weight
    // Ψ(v, τ) delay-major, cell (j, i) at j * velocity bins + i: its weights, and per day per
    // km/s with unit integral over the grid.
    std::vector<double> map_weight;
    std::vector<double> velocity_delay_map;
    double map_sum = 0.0;           // Σ map_weight
    DelayMoments delay;             // days
    LineMoments line;               // km/s
    double delay_outside = 0.0;     // share of the light at lags beyond the delay grid
    double velocity_outside = 0.0;  // share of the light at velocities beyond the velocity grid
    std::vector<std::string> warnings;
};

// The echo of an observation made with model.params and model.observation.
PhysicalEcho physical_echo(const Observation& observation, const EchoModel& model);

// The echo's moments by name, as every front end reports them: lags in days, velocities in km/s.
struct EchoMoment {
    const char* name;
    double value;
    const char* unit;
};
std::vector<EchoMoment> echo_moments(const PhysicalEcho& echo);

// Particle k's lag after the last step, in days from the continuum.
double particle_lag_days(const Observation& observation, const EchoModel& model, int k);

}  // namespace discsim
