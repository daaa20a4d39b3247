#include "model/echo_setup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "model/named_fields.h"
#include "model/parameter_settings.h"
#include "model/physical_units.h"

namespace discsim {

namespace {

using E = EchoSetup;
constexpr std::array<EchoField, 15> fields{{
    {"mass", &E::mass, "Msun"},
    {"inner_radius", &E::inner_radius, "light-days"},
    {"outer_radius", &E::outer_radius, "light-days"},
    {"inner_radius_rg", &E::inner_radius_rg, "rg"},
    {"outer_radius_rg", &E::outer_radius_rg, "rg"},
    {"inclination", &E::inclination, "deg"},
    {"opening_angle", &E::opening_angle, "deg"},
    {"lamp_height", &E::lamp_height, "light-days"},
    {"lamp_radius", &E::lamp_radius, "light-days"},
    {"lamp_azimuth", &E::lamp_azimuth, "deg"},
    {"illumination_index", &E::illumination_index, ""},
    {"delay_step", &E::delay_step, "d"},
    {"delay_max", &E::delay_max, "d"},
    {"velocity_step", &E::velocity_step, "km/s"},
    {"velocity_max", &E::velocity_max, "km/s"},
}};

// The model's delay bins 1..999 hold lags [0, 999) length units; its profile bins 2..999 hold
// velocities [-498, 499) bin widths.
constexpr int model_delay_bins = 999;
constexpr int model_velocity_half_bins = 498;
// Bins of a grid left wholly to the geometry.
constexpr int default_delay_bins = 500;
constexpr int default_velocity_half_bins = 250;
// The innermost orbit's turn a step: the chord velocity of one step is then within
// 1 - sinc(0.02) = 7e-5 of the orbital velocity.
constexpr double innermost_turn = 0.04;

std::string number_text(double x) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", x);
    return text;
}

// The problem with a value that must lie in [low, high], or above low when high is infinite
// and low is 0 (a length, a mass, a grid step), or an empty string.
std::string range_problem(std::string_view name, double value, double low, double high,
                          std::string_view unit) {
    const bool above_zero = std::isinf(high) && low == 0.0;
    const bool fits = above_zero ? value > 0.0 : value >= low;
    if (std::isfinite(value) && fits && value <= high) return {};
    std::string text(name);
    text.append(" must be ");
    if (above_zero) {
        text.append("above 0");
    } else if (std::isinf(high)) {
        text.append("finite");
    } else {
        text.append("from ").append(number_text(low)).append(" to ").append(number_text(high));
    }
    if (!unit.empty()) text.append(" ").append(unit);
    return text.append(", got ").append(number_text(value));
}

// A radius in light-days from the two ways of giving it, or the problem.
double resolve_radius(const EchoSetup& s, double days, double rg, std::string_view name,
                      double fallback, std::string& problem) {
    if (!std::isnan(days) && !std::isnan(rg)) {
        problem = "give " + std::string(name) + " or " + std::string(name) + "_rg, not both";
        return 0.0;
    }
    if (!std::isnan(rg)) {
        problem = range_problem(std::string(name) + "_rg", rg, 0.0, INFINITY, "rg");
        return rg * gravitational_radius_days(s.mass);
    }
    const double r = std::isnan(days) ? fallback : days;
    problem = range_problem(name, r, 0.0, INFINITY, "light-days");
    return r;
}

std::string setup_problem(const EchoSetup& s) {
    std::string p;
    if (!(p = range_problem("mass", s.mass, 0.0, INFINITY, "Msun")).empty()) return p;
    if (!(p = range_problem("inclination", s.inclination, 0.0, 90.0, "degrees")).empty()) return p;
    if (!(p = range_problem("opening_angle", s.opening_angle, 0.0, 90.0, "degrees")).empty())
        return p;
    if (!(p = range_problem("lamp_height", s.lamp_height, -INFINITY, INFINITY, "light-days"))
             .empty())
        return p;
    if (!(std::isfinite(s.lamp_radius) && s.lamp_radius >= 0.0))
        return "lamp_radius must be 0 or more light-days, got " + number_text(s.lamp_radius);
    if (!(p = range_problem("lamp_azimuth", s.lamp_azimuth, -360.0, 360.0, "degrees")).empty())
        return p;
    for (const auto& [name, value, unit] :
         {std::tuple{"delay_step", s.delay_step, "d"}, std::tuple{"delay_max", s.delay_max, "d"},
          std::tuple{"velocity_step", s.velocity_step, "km/s"},
          std::tuple{"velocity_max", s.velocity_max, "km/s"}}) {
        if (!std::isnan(value) && !(p = range_problem(name, value, 0.0, INFINITY, unit)).empty())
            return p;
    }
    return {};
}

// The lamp in the model's frame, in light-days: the model puts its source point at
// (-d cos a, -d sin a) for azimuth a, and its observer on the side of -z (a particle's delay
// grows with its depth -sin(i) y + cos(i) z), so that +y is the disc's near side. The lamp at
// azimuth phi from the near side is at (d sin phi, d cos phi): model azimuth 270 - phi.
struct Lamp {
    double x, y, z;
};
Lamp lamp_position(const EchoSetup& s) {
    const double phi = s.lamp_azimuth * pi_exact / 180.0;
    return {s.lamp_radius * std::sin(phi), s.lamp_radius * std::cos(phi), -s.lamp_height};
}

// The longest lag, in days, of any point the particles can reach: radii from inner to outer,
// latitudes within the opening angle. The lag |r - lamp| - o.(r - lamp), o the direction to the
// observer, is convex along each ray from the centre, so it is largest at the inner or outer
// radius; directions are sampled every quarter degree, where the lag changes by at most
// 2 * radius * 0.0044 / 2 between samples, and the margin covers that.
double longest_lag(const EchoSetup& s, double inner, double outer) {
    const double incl = s.inclination * pi_exact / 180.0;
    const double ox = 0.0, oy = std::sin(incl), oz = -std::cos(incl);
    const Lamp lamp = lamp_position(s);
    const double theta = s.opening_angle * pi_exact / 180.0;
    const double step = 0.25 * pi_exact / 180.0;
    const int latitudes = static_cast<int>(std::ceil(2.0 * theta / step));
    double longest = 0.0;
    for (const double r : {inner, outer}) {
        for (int b = 0; b <= latitudes; ++b) {
            const double beta = latitudes == 0 ? 0.0 : -theta + 2.0 * theta * b / latitudes;
            for (int l = 0; l < 1440; ++l) {
                const double lambda = l * step;
                const double dx = r * std::cos(beta) * std::cos(lambda) - lamp.x;
                const double dy = r * std::cos(beta) * std::sin(lambda) - lamp.y;
                const double dz = r * std::sin(beta) - lamp.z;
                const double lag =
                    std::sqrt(dx * dx + dy * dy + dz * dz) - (ox * dx + oy * dy + oz * dz);
                longest = std::max(longest, lag);
            }
        }
    }
    const double lamp_distance = std::sqrt(lamp.x * lamp.x + lamp.y * lamp.y + lamp.z * lamp.z);
    return longest + 0.01 * (outer + lamp_distance);
}

// The delay grid: bins of delay_step days from 0 to delay_max, within what the model's 999 bins
// of one length unit hold beyond the longest lag.
std::string choose_delay_grid(EchoModel& m) {
    EchoSetup& s = m.setup;
    const double finest = m.longest_delay / (model_delay_bins - 9);
    if (std::isnan(s.delay_step)) {
        const double wanted = std::isnan(s.delay_max) ? m.longest_delay : s.delay_max;
        s.delay_step = std::max(wanted / default_delay_bins, finest);
    } else if (s.delay_step < finest) {
        return "delay_step " + number_text(s.delay_step) +
               " d is too fine for this disc: its longest lag, " + number_text(m.longest_delay) +
               " d, must fit in " + std::to_string(model_delay_bins - 9) + " bins; use at least " +
               number_text(finest) + " d";
    }
    if (std::isnan(s.delay_max)) s.delay_max = m.longest_delay;
    const double bins = std::ceil(s.delay_max / s.delay_step * (1.0 - 1e-12));
    if (bins > model_delay_bins) {
        return "the delay grid from 0 to " + number_text(s.delay_max) + " d in steps of " +
               number_text(s.delay_step) + " d has " + number_text(bins) + " bins; at most " +
               std::to_string(model_delay_bins);
    }
    m.delay_bins = static_cast<int>(bins);
    s.delay_max = m.delay_bins * s.delay_step;
    return {};
}

// The velocity grid: bins of velocity_step km/s from -velocity_max to velocity_max, within what
// the model's profile bins hold beyond the fastest line-of-sight speed.
std::string choose_velocity_grid(EchoModel& m) {
    EchoSetup& s = m.setup;
    const double finest = m.fastest_velocity / (model_velocity_half_bins - 8);
    if (std::isnan(s.velocity_step)) {
        const double wanted = std::isnan(s.velocity_max) ? m.fastest_velocity : s.velocity_max;
        s.velocity_step = std::max(wanted / default_velocity_half_bins, finest);
    } else if (s.velocity_step < finest) {
        return "velocity_step " + number_text(s.velocity_step) +
               " km/s is too fine for this disc: its fastest line-of-sight speed, " +
               number_text(m.fastest_velocity) + " km/s, must fit in " +
               std::to_string(model_velocity_half_bins - 8) + " bins either side; use at least " +
               number_text(finest) + " km/s";
    }
    if (std::isnan(s.velocity_max)) s.velocity_max = m.fastest_velocity;
    const double bins = std::ceil(s.velocity_max / s.velocity_step * (1.0 - 1e-12));
    if (bins > model_velocity_half_bins) {
        return "the velocity grid from -" + number_text(s.velocity_max) + " to " +
               number_text(s.velocity_max) + " km/s in steps of " + number_text(s.velocity_step) +
               " km/s has " + number_text(2.0 * bins) + " bins; at most " +
               std::to_string(2 * model_velocity_half_bins);
    }
    m.velocity_half_bins = static_cast<int>(bins);
    s.velocity_max = m.velocity_half_bins * s.velocity_step;
    return {};
}

// The model's parameters for the chosen units: one length unit is one delay bin.
void choose_parameters(EchoModel& m) {
    const EchoSetup& s = m.setup;
    const double unit = s.delay_step;
    const Lamp lamp = lamp_position(s);
    DiscParameters& p = m.params;
    p.view_tilt_deg = static_cast<float>(s.inclination);
    p.polar_angle_deg = static_cast<float>(90.0 - s.opening_angle);
    p.source_distance = static_cast<float>(s.lamp_radius / unit);
    p.source_azimuth_deg = static_cast<float>(std::fmod(270.0 - s.lamp_azimuth + 720.0, 360.0));
    p.source_height = static_cast<float>(lamp.z / unit);
    p.r_min = static_cast<float>(s.inner_radius / unit);
    p.r_max = static_cast<float>(s.outer_radius / unit);
    const double r_min = p.r_min;
    p.kepler_k = static_cast<float>(innermost_turn * std::sqrt(r_min) * r_min);
    const double gm = s.mass * solar_gm;
    const double unit_metres = unit * light_day;
    m.days_per_unit = unit;
    m.step_days = static_cast<double>(p.kepler_k) * unit_metres * std::sqrt(unit_metres / gm) /
                  seconds_per_day;
    ObservationParameters& o = m.observation;
    o.illum_exponent = static_cast<float>(s.illumination_index);
    o.velocity_span = static_cast<float>(1000.0 * s.velocity_step);
    // Negative: the observer's velocity is then +(change of depth), receding positive, in km/s.
    o.velocity_scale = static_cast<float>(-std::sqrt(gm / unit_metres) / 1000.0);
    o.noise_amplitude = 0.0f;
}

}  // namespace

std::span<const EchoField> echo_fields() {
    return fields;
}

std::optional<EchoField> find_echo_field(std::string_view name) {
    return find_named(echo_fields(), name);
}

std::string known_echo_names() {
    std::string known;
    for (const auto& f : echo_fields()) {
        if (!known.empty()) known += ", ";
        known += f.name;
    }
    return known;
}

std::string apply_echo_setting(EchoSetup& setup, const std::string& setting) {
    const auto eq = setting.find('=');
    if (eq == std::string::npos) return "expected NAME=VALUE, got '" + setting + "'";
    const std::string name = setting.substr(0, eq);
    const std::string value = setting.substr(eq + 1);
    const auto field = find_echo_field(name);
    if (!field) return "unknown echo parameter '" + name + "' (known: " + known_echo_names() + ")";
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    if (value.empty() || end != value.c_str() + value.size() || !std::isfinite(v))
        return "value of " + name + " is not a finite number: '" + value + "'";
    setup.*(field->value) = v;
    return {};
}

EchoModel echo_model(const EchoSetup& setup, std::string& problem) {
    EchoModel m;
    m.setup = setup;
    problem = setup_problem(setup);
    if (!problem.empty()) return m;
    EchoSetup& s = m.setup;
    s.inner_radius = resolve_radius(setup, setup.inner_radius, setup.inner_radius_rg,
                                    "inner_radius", 2.0, problem);
    if (problem.empty())
        s.outer_radius = resolve_radius(setup, setup.outer_radius, setup.outer_radius_rg,
                                        "outer_radius", 20.0, problem);
    if (!problem.empty()) return m;
    if (s.inner_radius > s.outer_radius) {
        problem = "inner_radius (" + number_text(s.inner_radius) +
                  " light-days) must not lie beyond outer_radius (" + number_text(s.outer_radius) +
                  " light-days)";
        return m;
    }
    s.inner_radius_rg = s.inner_radius / gravitational_radius_days(s.mass);
    s.outer_radius_rg = s.outer_radius / gravitational_radius_days(s.mass);
    m.longest_delay = longest_lag(s, s.inner_radius, s.outer_radius);
    // The chord velocity of a step never exceeds the orbital speed, whose line-of-sight part is
    // at most sin(inclination + opening angle) of it; the margin covers single-precision rounding.
    const double tilt = std::min(90.0, s.inclination + s.opening_angle) * pi_exact / 180.0;
    const double fastest = keplerian_speed(s.mass, s.inner_radius) * std::sin(tilt);
    // A face-on flat disc has no line-of-sight speed: a grid of a hundredth of the orbital speed.
    m.fastest_velocity = std::max(fastest * 1.001, 0.01 * keplerian_speed(s.mass, s.inner_radius));
    if (!(problem = choose_delay_grid(m)).empty()) return m;
    if (!(problem = choose_velocity_grid(m)).empty()) return m;
    choose_parameters(m);
    problem = run_parameters_problem(m.params, &m.observation);
    return m;
}

}  // namespace discsim
