// What a run of discsim-headless was: its program version, command line, seed, steps and every
// parameter, for the headers and metadata of what it writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/disc_parameters.h"
#include "model/observation.h"
#include "model/parameter_settings.h"

namespace discsim {

struct RunRecord {
    std::uint64_t steps = 0;
    int particles = particle_count;
    std::uint32_t seed = 0;
    DiscParameters params;
    std::optional<ObservationParameters> observation;  // set when the run was observed
    std::vector<std::string> command_line;             // argv as given, the program first
    std::string program = "discsim-headless";          // what ran it, as files name it
};

// Every model parameter, then every observer parameter when the run was observed, in
// declaration order.
std::vector<ParameterText> parameter_texts(const RunRecord& run);

// "name=value, name=value" for the parameters that differ from their shipped values; empty when
// none does.
std::string changed_parameters(const RunRecord& run);

// The command line as one line, each argument that needs it in single quotes; its bytes as
// given (a name need not be UTF-8).
std::string command_line_text(const RunRecord& run);

// The arguments of the command line with every byte that is not part of valid UTF-8 escaped
// (\xNN), for JSON.
std::vector<std::string> command_line_utf8(const RunRecord& run);

// command_line_text with every byte outside printable ASCII escaped (\xNN), for FITS headers.
std::string command_line_ascii(const RunRecord& run);

// The run as named texts for a picture's metadata (PNG tEXt chunks): Software, Version, Seed,
// Steps, Particles, Parameters (one name=value a line, every parameter) and Command.
std::vector<std::pair<std::string, std::string>> frame_text(const RunRecord& run);

}  // namespace discsim
