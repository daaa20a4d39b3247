/*
 * Holds an echo setup's model beside the observed PythonDisc that it runs, and turns that run's
 * observation into days and km/s. Every read goes through PythonDisc::inspect, so it sees a
 * finished step while no other thread steps the run.
 */
#include "python/python_echo.h"

#include "io/echo_files.h"

namespace discsim {

PythonEcho::PythonEcho(const EchoModel& model, std::optional<std::uint32_t> seed)
    : model_(model), disc_(model.params, model.observation, seed) {}

std::uint64_t PythonEcho::run(std::uint64_t n, const std::function<bool()>& pause) {
    return disc_.step(n, pause);
}

PhysicalEcho PythonEcho::echo() const {
    PhysicalEcho e;
    disc_.inspect(
        [&](const DiscRun& run, std::uint64_t) { e = physical_echo(*run.observation(), model_); });
    return e;
}

void PythonEcho::particle_lags(std::vector<double>& lags, std::vector<double>& velocities) const {
    disc_.inspect([&](const DiscRun& run, std::uint64_t) {
        const Observation& o = *run.observation();
        const int count = run.state().particles.count;
        lags.resize(static_cast<std::size_t>(count));
        velocities.resize(static_cast<std::size_t>(count));
        // Particles are numbered from 1 in the observation, so los_velocity is read at k while the
        // outputs are filled at k - 1.
        for (int k = 1; k <= count; ++k) {
            lags[static_cast<std::size_t>(k - 1)] = particle_lag_days(o, model_, k);
            velocities[static_cast<std::size_t>(k - 1)] =
                o.los_velocity[static_cast<std::size_t>(k)];
        }
    });
}

std::string PythonEcho::write(const std::string& folder) const {
    std::string problem;
    disc_.inspect([&](const DiscRun& run, std::uint64_t steps) {
        const RunRecord record{steps,         run.state().particles.count, run.seed(),
                               run.params(),  run.observation()->params,   {},
                               python_program};
        // The record is built inside inspect, so its step count, seed and parameters match the
        // echo written with them. An empty problem means the folder was written.
        problem =
            write_echo_folder(folder, record, model_, physical_echo(*run.observation(), model_));
    });
    return problem;
}

}  // namespace discsim
