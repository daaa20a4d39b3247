/*
 * Turns a run's record and its parameter texts into JSON values for summary.json.
 */
#include "io/json_provenance.h"

#include <cstdlib>

#include "program_version.h"

namespace discsim {

nlohmann::ordered_json run_json(const RunRecord& run) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["program"] = {{"name", run.program}, {"version", program_version}};
    j["command_line"] = command_line_utf8(run);
    j["steps"] = run.steps;
    j["particles"] = run.particles;
    j["seed"] = run.seed;
    return j;
}

nlohmann::ordered_json parameter_json(const ParameterText& p) {
    const auto field = find_parameter(p.name);
    // Fields found in the parameter table with an integer member become 32-bit integers; unknown
    // names and float fields are parsed as doubles.
    if (field && field->integer != nullptr)
        return static_cast<std::int32_t>(std::strtol(p.value.c_str(), nullptr, 10));
    return std::strtod(p.value.c_str(), nullptr);
}

}  // namespace discsim
