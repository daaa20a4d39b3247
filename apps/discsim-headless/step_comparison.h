// discsim-headless --bench: the plain and the fast step measured side by side in one run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "model/disc_parameters.h"
#include "model/instruction_set.h"
#include "model/observation.h"

namespace discsim {

struct StepComparison {
    InstructionSet fast_path = InstructionSet::plain;
    int rounds = 0;  // each round: the same steps on each path, timed apart
    int steps_per_round = 0;
    double plain_steps_per_second = 0.0;  // medians over the rounds
    double fast_steps_per_second = 0.0;
    bool identical = false;  // both runs' state, picture and stream alike after every round
    bool observed = false;   // both runs with the observer, its results compared too
};

// Starts two runs alike (from the clock's seed when none is given) and steps them, the plain and
// the fast path in turn, for about `seconds` of wall-clock time: step_plain on the one and step on
// the other, each an advance and a frame (discsim-headless has no key queue to poll). With an
// observer, both runs observe, and their observations must stay alike as well. The fast run takes
// `path`, one the processor runs. Allocates only at start-up.
StepComparison compare_steps(const DiscParameters& params, std::optional<std::uint32_t> seed,
                             double seconds,
                             const std::optional<ObservationParameters>& observer = std::nullopt,
                             InstructionSet path = widest_instruction_set());

// The processor's model name, or an empty string where the system does not tell.
std::string processor_name();

// Prints the figures, one per line: steps per second for each path, ns per particle-step,
// their ratio, and whether the results were identical.
void print_comparison(std::FILE* out, const StepComparison& c);

}  // namespace discsim
