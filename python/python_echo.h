// The disc as an echo mapper sets it up, as the Python module holds it: the setup, the model run
// it chose, and that run stepped and read in days and km/s.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/echo_setup.h"
#include "model/physical_echo.h"
#include "python/python_disc.h"

namespace discsim {

class PythonEcho {
  public:
    // The model run of a checked setup, started with the seed (the clock's when none is given).
    PythonEcho(const EchoModel& model, std::optional<std::uint32_t> seed);

    // Runs n observed steps on the fast path; pause as for PythonDisc::step.
    std::uint64_t run(std::uint64_t n, const std::function<bool()>& pause);

    const EchoModel& model() const { return model_; }
    std::uint32_t seed() const { return disc_.seed(); }
    std::uint64_t steps() const { return disc_.steps(); }

    // The echo of every step so far. Waits for a run in another thread to finish.
    PhysicalEcho echo() const;

    // Each particle's lag (days from the continuum) and line-of-sight velocity (km/s, receding
    // positive) in the last step, particles 1..count in order.
    void particle_lags(std::vector<double>& lags, std::vector<double>& velocities) const;

    // Writes the files of `discsim-headless --echo ... --observe folder` into folder, all or
    // nothing; an empty string or the problem.
    std::string write(const std::string& folder) const;

  private:
    EchoModel model_;
    PythonDisc disc_;
};

}  // namespace discsim
