/*
 * Turns one echo run into text files: the three CSV writers share one row writer that walks the
 * bins in order, and the JSON summary is built with ordered_json so its keys come out in the order
 * they are set here. Each writer only writes to the stream it is given and returns whether the
 * stream's error flag is clear afterwards; flushing and closing are left to the caller.
 */
#include "io/physical_exports.h"

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "program_version.h"

namespace discsim {

namespace {

using json = nlohmann::ordered_json;

// JSON has no NaN or infinity, so any non-finite value becomes null while every finite one stays a
// number.
json number_or_null(double value) {
    return std::isfinite(value) ? json(value) : json(nullptr);
}

// Rows follow psi's size, and axis.centre and weight are read at the same index, so each must hold
// at least psi.size() entries.
bool write_response(std::FILE* out, const char* header, const BinAxis& axis,
                    const std::vector<double>& psi, const std::vector<double>& weight) {
    std::fputs(header, out);
    for (std::size_t b = 0; b < psi.size(); ++b)
        std::fprintf(out, "%.17g,%.17g,%.17g\n", axis.centre[b], psi[b], weight[b]);
    // The error flag sticks once set, so this one check catches a failure of any fputs or fprintf
    // above, or one from before the call.
    return std::ferror(out) == 0;
}

}  // namespace

bool write_transfer_function_csv(std::FILE* out, const PhysicalEcho& e) {
    return write_response(out, "lag_d,psi_per_d,weight\n", e.delay_axis, e.transfer_function,
                          e.transfer_weight);
}

bool write_physical_line_profile_csv(std::FILE* out, const PhysicalEcho& e) {
    return write_response(out, "velocity_km_s,psi_per_km_s,weight\n", e.velocity_axis,
                          e.line_profile, e.line_weight);
}

bool write_physical_map_csv(std::FILE* out, const PhysicalEcho& e) {
    std::fputs("lag_d,velocity_km_s,psi_per_d_per_km_s,weight\n", out);
    const std::size_t velocities = e.velocity_axis.centre.size();
    for (std::size_t j = 0; j < e.delay_axis.centre.size(); ++j) {
        for (std::size_t i = 0; i < velocities; ++i) {
            // The map is stored row by row with one row per delay bin: with 4 velocity bins, delay
            // bin 2 and velocity bin 1 are cell 2 × 4 + 1 = 9.
            const std::size_t cell = j * velocities + i;
            std::fprintf(out, "%.17g,%.17g,%.17g,%.17g\n", e.delay_axis.centre[j],
                         e.velocity_axis.centre[i], e.velocity_delay_map[cell], e.map_weight[cell]);
        }
    }
    return std::ferror(out) == 0;
}

bool write_echo_summary_json(std::FILE* out, const RunRecord& run, const EchoModel& m,
                             const PhysicalEcho& e) {
    json setup = json::object();
    json units = json::object();
    for (const auto& f : echo_fields()) {
        // Each field is reached through its pointer to member in setup; units go in a separate
        // object under the same name.
        setup[std::string(f.name)] = number_or_null(m.setup.*(f.value));
        units[std::string(f.name)] = std::string(f.unit);
    }
    json moments = json::object();
    for (const auto& moment : echo_moments(e))
        moments[moment.name] = number_or_null(moment.value);
    json model = json::object();
    for (const auto& p : parameter_texts(m.params, &m.observation)) {
        const auto field = find_parameter(p.name);
        // Parameters come back from their text: integer fields through strtoll, so they appear as
        // JSON integers, the rest through strtod; text that does not parse gives 0, since the end
        // pointer is not checked.
        if (field && field->integer != nullptr) {
            model[p.name] = std::strtoll(p.value.c_str(), nullptr, 10);
        } else {
            model[p.name] = std::strtod(p.value.c_str(), nullptr);
        }
    }

    json summary = json::object();
    summary["program"] = {{"name", "discsim-headless"}, {"version", program_version}};
    summary["command_line"] = command_line_utf8(run);
    summary["steps"] = run.steps;
    summary["particles"] = run.particles;
    summary["seed"] = run.seed;
    summary["conventions"] = {
        {"lag",
         "days from the continuum, the lamp's own light: the path via the particle less "
         "the direct path, in light-days"},
        {"velocity", "km/s along the line of sight, receding positive"},
        {"axes", "every coordinate is a bin's centre"},
        {"normalisation", "psi has unit integral over its grid; weight is the summed light"},
    };
    summary["setup"] = setup;
    summary["units"] = units;
    summary["grid"] = {
        {"delay_step_d", m.setup.delay_step},
        {"delay_max_d", m.setup.delay_max},
        {"delay_bins", m.delay_bins},
        {"velocity_step_km_s", e.velocity_axis.width},
        {"velocity_max_km_s", m.setup.velocity_max},
        {"velocity_bins", 2 * m.velocity_half_bins},
    };
    summary["model"] = {
        {"days_per_length_unit", m.days_per_unit},
        {"days_per_step", m.step_days},
        {"longest_lag_d", m.longest_delay},
        {"fastest_velocity_km_s", m.fastest_velocity},
        {"parameters", model},
    };
    summary["moments"] = moments;
    summary["transfer_sum"] = number_or_null(e.transfer_sum);
    summary["light_beyond_delay_max"] = number_or_null(e.delay_outside);
    summary["light_beyond_velocity_max"] = number_or_null(e.velocity_outside);
    summary["warnings"] = e.warnings;
    // Indented by two spaces, non-ASCII text kept as is, and invalid UTF-8 (in the command line,
    // say) replaced by U+FFFD instead of making dump throw.
    const std::string text = summary.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    std::fputs(text.c_str(), out);
    return std::ferror(out) == 0;
}

}  // namespace discsim
