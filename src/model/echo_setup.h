// The disc as an echo-mapping astronomer describes it (a black hole's mass in solar masses, radii
// in light-days, angles in degrees, a lamp) and the exact model run that realises it: the model
// is scale-free, so one model length unit stands for any number of light-days, and the step, the
// velocity scale and the grids follow from the units the user asks for.
#pragma once

#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/disc_parameters.h"
#include "model/observation.h"

namespace discsim {

// The physical description of a run. Every field is a double; NaN marks a value left to be
// chosen from the geometry (the grids) or not given (a radius in the other unit).
struct EchoSetup {
    double mass = 1e8;             // black hole, solar masses
    double inner_radius = NAN;     // light-days; 2 unless inner_radius_rg is given
    double outer_radius = NAN;     // light-days; 20 unless outer_radius_rg is given
    double inner_radius_rg = NAN;  // the same in gravitational radii GM / c^2
    double outer_radius_rg = NAN;
    double inclination = 30.0;        // degrees, 0 = face-on
    double opening_angle = 0.0;       // degrees: the orbits' tilts lie within +-this
    double lamp_height = 0.0;         // light-days above the centre, on the observer's side
    double lamp_radius = 0.0;         // light-days from the axis, in the disc plane
    double lamp_azimuth = 0.0;        // degrees from the disc's near side, towards +x
    double illumination_index = 2.0;  // alpha of the weight 1 / d^alpha
    double delay_step = NAN;          // days per delay bin
    double delay_max = NAN;           // days, the end of the delay grid
    double velocity_step = NAN;       // km/s per velocity bin
    double velocity_max = NAN;        // km/s: the velocity grid spans -this to +this
};

// One named field of EchoSetup, for command lines, Python keywords and grids.
struct EchoField {
    std::string_view name;
    double EchoSetup::*value = nullptr;
    std::string_view unit;  // "Msun", "light-days", "rg", "deg", "d", "km/s" or "" (a number)
};

// Every field of EchoSetup, in declaration order.
std::span<const EchoField> echo_fields();

// The field of that name, or nothing.
std::optional<EchoField> find_echo_field(std::string_view name);

// Every name of the setup: "a, b, c".
std::string known_echo_names();

// Applies "NAME=VALUE" to the setup, the value read as a double; an empty string on success,
// else the problem.
std::string apply_echo_setting(EchoSetup& setup, const std::string& setting);

// The model run of a setup and what its units are.
struct EchoModel {
    EchoSetup setup;  // with the radii in light-days and every grid value chosen
    DiscParameters params;
    ObservationParameters observation;
    double days_per_unit = 0.0;  // light-days per model length unit: the delay bin width
    double step_days = 0.0;      // the time one step stands for
    int delay_bins = 0;          // the delay grid: bins [j, j + 1) * delay_step, j < this
    int velocity_half_bins = 0;  // the velocity grid: bins [j, j + 1) * velocity_step, |j| <= this
    double longest_delay = 0.0;  // days: no particle's lag exceeds it
    double fastest_velocity = 0.0;  // km/s: no particle's line-of-sight speed exceeds it
};

// The model run of a setup, or the problem with the setup (empty when there is none) in problem.
// The step is chosen so that the innermost orbit turns 0.04 rad a step.
EchoModel echo_model(const EchoSetup& setup, std::string& problem);

}  // namespace discsim
