// The disc as the Python module holds it: the programs' start-up, step and observer, owned by
// one object that Python code creates, steps and reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "model/echo_products.h"
#include "model/observation.h"
#include "render/disc_run.h"

namespace discsim {

// The program that files written through the module name as their writer.
inline constexpr const char* python_program = "discsim (Python module)";

class PythonDisc {
  public:
    // Starts the run as the programs start it, with these parameters and seed (the clock's when
    // none is given); with an observer, every step is observed as --observe observes it.
    PythonDisc(const DiscParameters& params, const std::optional<ObservationParameters>& observer,
               std::optional<std::uint32_t> seed);

    // Runs n steps of the run on the fast path, observed when the disc is. Calls `pause` between
    // whole steps about every tenth of a second; when it returns false the run stops there.
    // Returns the steps run. One caller at a time steps a disc; a second waits.
    std::uint64_t step(std::uint64_t n, const std::function<bool()>& pause);

    std::uint32_t seed() const { return run_.seed(); }
    std::uint64_t steps() const { return steps_.load(std::memory_order_relaxed); }
    const DiscState& state() const { return run_.state(); }
    const Surface& surface() const { return run_.surface(); }
    const Observation* observation() const { return run_.observation(); }

    // The frame as discsim-headless --frame writes it: PNG bytes, or nothing if encoding failed.
    // Waits for a step in another thread to finish.
    std::optional<std::string> frame_png() const;

    // Writes the frame as 8-bit red, green and blue, row by row, into rgb (3 bytes a pixel), as
    // the PNG of --frame has it. Waits for a step in another thread to finish.
    void copy_rgb(std::uint8_t* rgb) const;

    // The echo products of the observation so far, as --observe writes them. Waits for a step
    // in another thread to finish.
    EchoProducts echo() const;

    // Calls look with the run and its steps while no other thread steps it.
    void inspect(const std::function<void(const DiscRun&, std::uint64_t)>& look) const;

    // The observer's summary as discsim-headless --observe writes summary.json (JSON text), with
    // no command line. Waits for a step in another thread to finish.
    std::string summary_json() const;

  private:
    DiscRun run_;
    std::atomic<std::uint64_t> steps_ = 0;  // read by Python threads while another steps
    mutable std::mutex stepping_;           // held while stepping or reading a whole result
};

}  // namespace discsim
