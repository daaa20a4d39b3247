/*
 * Turns a RunRecord into the texts that its outputs carry: parameter lists, the command line
 * quoted for a shell and escaped for JSON or FITS, and name/value pairs for PNG metadata. The
 * quoting in command_line_text feeds both command_line_ascii and frame_text.
 */
#include "io/run_provenance.h"

#include <charconv>

#include "io/byte_escapes.h"
#include "program_version.h"

namespace discsim {

std::vector<ParameterText> parameter_texts(const RunRecord& run) {
    // A run that was not observed passes a null observer, so only the model parameters come back.
    return parameter_texts(run.params, run.observation ? &*run.observation : nullptr);
}

std::string changed_parameters(const RunRecord& run) {
    std::string text;
    for (const auto& p : parameter_texts(run)) {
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
        const bool plain =
            !arg.empty() && arg.find_first_not_of(
                                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                "0123456789-_=.,/:+@%") == std::string::npos;
        if (plain) {
            text += arg;
            continue;
        }
        // Every other argument is single-quoted, the empty one included. Each quote inside becomes
        // '\'', which closes the quoting, adds an escaped quote and reopens it, so it's becomes
        // 'it'\''s'.
        text += '\'';
        for (char c : arg) {
            if (c == '\'') {
                text += "'\\''";
            } else {
                text += c;
            }
        }
        text += '\'';
    }
    return text;
}

std::vector<std::string> command_line_utf8(const RunRecord& run) {
    std::vector<std::string> arguments;
    for (const auto& arg : run.command_line)
        arguments.push_back(utf8_escaped(arg));
    return arguments;
}

std::string command_line_ascii(const RunRecord& run) {
    return ascii_escaped(command_line_text(run));
}

std::vector<std::pair<std::string, std::string>> frame_text(const RunRecord& run) {
    std::string parameters;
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
