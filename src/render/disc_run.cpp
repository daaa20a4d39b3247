/*
 * Makes a run that either owns its surface or borrows the caller's, and always owns its state.
 * Both public constructors delegate to the private one, which runs start_disc and then, when
 * asked, builds an observation sized for the population. step and step_plain each take the
 * observed overload whenever observation_ exists.
 */
#include "render/disc_run.h"

#include "render/run_step.h"
#include "render/start_up.h"

namespace discsim {

DiscRun::DiscRun(const DiscParameters& params, std::optional<std::uint32_t> seed,
                 const std::optional<ObservationParameters>& observer)
    : DiscRun(std::make_unique<Surface>(), nullptr, params, seed, observer) {}

DiscRun::DiscRun(Surface& surface, const DiscParameters& params, std::optional<std::uint32_t> seed,
                 const std::optional<ObservationParameters>& observer)
    : DiscRun(nullptr, &surface, params, seed, observer) {}

DiscRun::DiscRun(std::unique_ptr<Surface> own_surface, Surface* surface,
                 const DiscParameters& params, std::optional<std::uint32_t> seed,
                 const std::optional<ObservationParameters>& observer)
    : own_surface_(std::move(own_surface)),
      surface_(surface != nullptr ? surface : own_surface_.get()),
      state_(std::make_unique<DiscState>()) {
    seed_ = start_disc(*state_, *surface_, params, seed);
    if (observer) {
        observation_ =
            std::make_unique<Observation>(state_->params, *observer, state_->particles.count);
    }
}

void DiscRun::step() {
    if (observation_) {
        run_step(*state_, *surface_, *observation_, path_);
    } else {
        run_step(*state_, *surface_, path_);
    }
}

void DiscRun::use(InstructionSet set) {
    path_ = set;
    // The stream switches together with the step, so both later steps and the stream's blocks take
    // the new set.
    state_->stream.use(set);
}

void DiscRun::step_plain() {
    if (observation_) {
        run_step_plain(*state_, *surface_, *observation_);
    } else {
        run_step_plain(*state_, *surface_);
    }
}

}  // namespace discsim
