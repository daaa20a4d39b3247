#include "model/parameter_settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "model/population.h"
#include "model/time_step.h"

namespace discsim {

namespace {

// illum_exponent's bound on either side: the weight of a particle from 0.01 to 370 units from the
// source (the farthest at the shipped geometry) then stays below 1e26, which leaves room for 1e12
// such weights in one bin of the single-precision line profile.
constexpr float max_illum_exponent = 10.0f;

// A whole decimal number in 32 bits, or why it is none.
std::optional<std::int32_t> parse_int32(const std::string& text, std::string& problem) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
        problem = "is not a whole number";
    } else if (ec == std::errc::result_out_of_range) {
        problem = "is out of range (-2147483648 to 2147483647)";
    } else {
        return value;
    }
    return std::nullopt;
}

// The problem with the observer's values, or an empty string.
std::string observation_problem(const ObservationParameters& o) {
    if (o.velocity_span == 0.0f)
        return "velocity_span must not be 0: it is the width of the line profile";
    // Beyond this the weights (1/d)^illum_exponent of particles near or far from the source
    // overflow single precision, and the profile would hold infinities.
    if (!(std::fabs(o.illum_exponent) <= max_illum_exponent)) {
        char text[80];
        std::snprintf(text, sizeof text, "illum_exponent must lie from -%g to %g, got %g",
                      static_cast<double>(max_illum_exponent),
                      static_cast<double>(max_illum_exponent),
                      static_cast<double>(o.illum_exponent));
        return text;
    }
    return {};
}

// "name=value" for a message, the value as the shortest text that reads back to it.
std::string named(const char* name, float value) {
    return std::string(name) + "=" + shortest_text(value);
}

// The problem with the model's values, or an empty string: values that would make every
// particle's numbers meaningless (NaN rows in the state) from the first step on.
std::string model_problem(const DiscParameters& p) {
    if (!(p.kepler_k > 0.0f))
        return "kepler_k must be above 0 (it sets every orbit's angular speed), got " +
               named("kepler_k", p.kepler_k);
    for (const auto& [name, radius] : {std::pair{"r_min", p.r_min}, std::pair{"r_max", p.r_max}}) {
        if (!(radius >= 0.0f))
            return std::string(name) + " must not be negative, got " + named(name, radius);
    }
    if (p.r_min > p.r_max) {
        return "r_min must not exceed r_max, got " + named("r_min", p.r_min) + " and " +
               named("r_max", p.r_max);
    }
    const StepConstants c = derive_step_constants(p);
    for (const float derived : {c.view.cos_view, c.view.sin_view, c.source.source_x,
                                c.source.source_y, c.source.source_height, c.softening_sq}) {
        if (!std::isfinite(derived)) {
            return "the view, the source point or softening squared is not finite in single "
                   "precision with " +
                   named("softening", p.softening) + ", " +
                   named("source_distance", p.source_distance) + ", " +
                   named("view_tilt_deg", p.view_tilt_deg);
        }
    }
    // The fastest orbit is the innermost one.
    if (!std::isfinite(kepler_angular_speed(p.kepler_k, p.r_min))) {
        return "the angular speed at r_min, kepler_k / r_min^1.5, is not finite in single "
               "precision with " +
               named("kepler_k", p.kepler_k) + " and " + named("r_min", p.r_min);
    }
    return {};
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned(const std::string& text, std::uint64_t max) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value > max) return std::nullopt;
    return value;
}

std::optional<float> parse_float(const std::string& text, std::string& problem) {
    float value = 0.0f;
    const char* end = text.data() + text.size();
    // from_chars rounds the decimal text once, to the nearest float.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
        problem = "is not a number";
    } else if (ec == std::errc::result_out_of_range) {
        // Out of range one way or the other: which way the wider type tells.
        const long double wide = std::strtold(text.c_str(), nullptr);
        problem = std::fabs(wide) >= 1.0L
                      ? "is too large for single precision (largest 3.40282347e+38)"
                      : "is too small for single precision (smallest 1.40129846e-45, or 0)";
    } else if (!std::isfinite(value)) {
        problem = "is not a finite number";
    } else {
        return value;
    }
    return std::nullopt;
}

std::string known_parameter_names() {
    std::string names;
    for (const auto& f : parameter_fields()) {
        if (!names.empty()) names += ", ";
        names += f.name;
    }
    for (const auto& f : observation_fields()) {
        names += ", ";
        names += f.name;
    }
    return names;
}

std::string set_parameter(DiscParameters& params, ObservationParameters* observation,
                          const std::string& name, const std::string& value_text) {
    std::string problem;
    const auto refused = [&] {
        return "value of " + name + " " + problem + ": '" + value_text + "'";
    };
    if (const auto observed = find_observation_field(name)) {
        const auto v = parse_float(value_text, problem);
        if (!v) return refused();
        if (observation == nullptr) {
            return name +
                   " is a parameter of the observer and needs an observed run (--observe DIR, "
                   "or observe=True in Python)";
        }
        observation->*(observed->real) = *v;
        return {};
    }
    const auto field = find_parameter(name);
    if (!field) return "unknown parameter '" + name + "' (known: " + known_parameter_names() + ")";
    if (field->real != nullptr) {
        const auto v = parse_float(value_text, problem);
        if (!v) return refused();
        params.*(field->real) = *v;
    } else {
        const auto v = parse_int32(value_text, problem);
        if (!v) return refused();
        params.*(field->integer) = *v;
    }
    return {};
}

std::string apply_parameter_setting(DiscParameters& params, ObservationParameters* observation,
                                    const std::string& setting) {
    const auto eq = setting.find('=');
    if (eq == std::string::npos) return "--set expects NAME=VALUE, got '" + setting + "'";
    return set_parameter(params, observation, setting.substr(0, eq), setting.substr(eq + 1));
}

std::string run_parameters_problem(const DiscParameters& params,
                                   const ObservationParameters* observation) {
    std::string problem = model_problem(params);
    if (problem.empty() && observation != nullptr) problem = observation_problem(*observation);
    return problem;
}

std::string shortest_text(float value) {
    // Plain digits while they stay short (100000, not 1e+05), else the shortest form.
    char text[64];
    std::to_chars_result r =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr - text > 12)
        r = std::to_chars(text, text + sizeof text, value);
    return r.ec == std::errc() ? std::string(text, r.ptr) : std::string("nan");
}

std::vector<ParameterText> parameter_texts(const DiscParameters& params,
                                           const ObservationParameters* observation) {
    std::vector<ParameterText> texts;
    const DiscParameters shipped;
    for (const auto& f : parameter_fields()) {
        if (f.real != nullptr) {
            const float v = params.*(f.real);
            texts.push_back({std::string(f.name), shortest_text(v), v == shipped.*(f.real)});
        } else {
            const std::int32_t v = params.*(f.integer);
            texts.push_back({std::string(f.name), std::to_string(v), v == shipped.*(f.integer)});
        }
    }
    if (observation != nullptr) {
        const ObservationParameters shipped_observer;
        for (const auto& f : observation_fields()) {
            const float v = observation->*(f.real);
            texts.push_back(
                {std::string(f.name), shortest_text(v), v == shipped_observer.*(f.real)});
        }
    }
    return texts;
}

}  // namespace discsim
