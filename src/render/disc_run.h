// One run of the disc as every front end makes and steps it: the state with its parameters, the
// surface it draws on, the observer when the run observes, and the seed it started from.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "model/disc_parameters.h"
#include "model/disc_state.h"
#include "model/instruction_set.h"
#include "model/observation.h"
#include "render/surface.h"

namespace discsim {

class DiscRun {
  public:
    // Runs start-up (start_disc) on a surface of its own with the seed, or the clock's when none
    // is given, then makes the observer when one is given: every step of the run observes.
    DiscRun(const DiscParameters& params, std::optional<std::uint32_t> seed,
            const std::optional<ObservationParameters>& observer = std::nullopt);

    // The same on a surface the caller owns (the window's), which must outlive the run.
    DiscRun(Surface& surface, const DiscParameters& params, std::optional<std::uint32_t> seed,
            const std::optional<ObservationParameters>& observer = std::nullopt);

    DiscRun(const DiscRun&) = delete;
    DiscRun& operator=(const DiscRun&) = delete;

    // One step on the run's vector path (the widest the processor runs, unless use chose
    // another), observed when the run observes: the same results as step_plain, bit for bit.
    void step();

    // Later steps and the random stream's blocks take `set`'s path, one the processor runs.
    void use(InstructionSet set);
    InstructionSet path() const { return path_; }

    // The same step on the plain scalar path, the definition of the results.
    void step_plain();

    // The seed start-up used: the one given, or the clock's.
    std::uint32_t seed() const { return seed_; }

    const DiscParameters& params() const { return state_->params; }
    const DiscState& state() const { return *state_; }
    const Surface& surface() const { return *surface_; }
    // The observer's measurements, or null when the run does not observe.
    const Observation* observation() const { return observation_.get(); }

  private:
    DiscRun(std::unique_ptr<Surface> own_surface, Surface* surface, const DiscParameters& params,
            std::optional<std::uint32_t> seed,
            const std::optional<ObservationParameters>& observer);

    std::unique_ptr<Surface> own_surface_;  // none when drawing on the caller's
    Surface* surface_;
    std::unique_ptr<DiscState> state_;
    std::unique_ptr<Observation> observation_;
    std::uint32_t seed_ = 0;
    InstructionSet path_ = widest_instruction_set();
};

}  // namespace discsim
