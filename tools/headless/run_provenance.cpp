/*
 * Turns a RunRecord into text that records how a run was made. parameter_texts is the shared core:
 * it gives each parameter's name and value, and whether the value matches a default-constructed
 * DiscParameters or ObservationParameters. changed_parameters joins only the values that differ.
 * frame_text lists every value as key/value pairs, along with the program version, seed, step and
 * particle counts, and the command line quoted for a POSIX shell.
 */
#include "headless/run_provenance.h"

#include <charconv>

#include "program_version.h"

namespace discsim {

std::string shortest_text(float value) {
    // Plain digits while they stay short (100000, not 1e+05), else the shortest form.
    char text[64];
    std::to_chars_result r =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    // Fixed form is kept up to 12 characters, so 100000 stays "100000"; 1e20 would need 21 digits
    // and becomes "1e+20".
    if (r.ec != std::errc() || r.ptr - text > 12)
        r = std::to_chars(text, text + sizeof text, value);
    return r.ec == std::errc() ? std::string(text, r.ptr) : std::string("nan");
}

std::vector<ParameterText> parameter_texts(const RunRecord& run) {
    std::vector<ParameterText> texts;
    // A value counts as shipped only when it equals this default exactly.
    const DiscParameters shipped;
    for (const auto& f : parameter_fields()) {
        // Each field descriptor carries either a float member pointer or an integer one, and a
        // null real pointer selects the integer.
        if (f.real != nullptr) {
            const float v = run.params.*(f.real);
            texts.push_back({std::string(f.name), shortest_text(v), v == shipped.*(f.real)});
        } else {
            const std::int32_t v = run.params.*(f.integer);
            texts.push_back({std::string(f.name), std::to_string(v), v == shipped.*(f.integer)});
        }
    }
    // Observation fields appear only when the run has an observation, and all of them are floats.
    if (run.observation) {
        const ObservationParameters shipped_observer;
        for (const auto& f : observation_fields()) {
            const float v = (*run.observation).*(f.real);
            texts.push_back(
                {std::string(f.name), shortest_text(v), v == shipped_observer.*(f.real)});
        }
    }
    return texts;
}

std::string changed_parameters(const RunRecord& run) {
    std::string text;
    for (const auto& p : parameter_texts(run)) {
        // Gives "name=value" pairs joined by ", ", or an empty string when every value is the
        // default.
        if (p.shipped) continue;
        if (!text.empty()) text += ", ";
        text += p.name + "=" + p.value;
    }
    return text;
}

std::string command_line_text(const RunRecord& run) {
    std::string text;
    for (const auto& arg : run.command_line) {
        if (!text.empty()) text += ' ';
        // An empty argument, or one with any character outside this set, is wrapped in single
        // quotes.
        const bool plain =
            !arg.empty() && arg.find_first_not_of(
                                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                "0123456789-_=.,/:+@%") == std::string::npos;
        if (plain) {
            text += arg;
            continue;
        }
        text += '\'';
        for (char c : arg) {
            if (c == '\'') {
                // A single quote cannot appear inside single quotes, so the quoting is closed, an
                // escaped quote is added, and the quoting reopens: it's becomes 'it'\''s'.
                text += "'\\''";
            } else {
                text += c;
            }
        }
        text += '\'';
    }
    return text;
}

std::vector<std::pair<std::string, std::string>> frame_text(const RunRecord& run) {
    std::string parameters;
    // Every parameter, default or not, goes on its own line.
    for (const auto& p : parameter_texts(run))
        parameters += p.name + "=" + p.value + "\n";
    return {{"Software", std::string("discsim-headless ") + program_version},
            {"Version", program_version},
            {"Seed", std::to_string(run.seed)},
            {"Steps", std::to_string(run.steps)},
            {"Particles", std::to_string(run.particles)},
            {"Parameters", parameters},
            {"Command", command_line_text(run)}};
}

}  // namespace discsim
