// Progress of long work run without the GIL: a tqdm bar when asked for, and Ctrl-C noticed
// while the work runs, either way.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace discsim {

// Thrown out of the work when Ctrl-C (or another signal with a Python handler that raised)
// came in; the Python error is set, for py::error_already_set once the GIL is held again.
struct PythonInterrupt {};

class ReleasedProgress {
  public:
    // With the GIL held. show: True, False, or None for "when sys.stderr is a terminal". The bar
    // counts `unit`s of work, labelled `what`.
    ReleasedProgress(pybind11::handle show, const std::string& what, const std::string& unit);
    ReleasedProgress(const ReleasedProgress&) = delete;
    ReleasedProgress& operator=(const ReleasedProgress&) = delete;
    // With the GIL held: closes the bar.
    ~ReleasedProgress();

    // Without the GIL, after each unit of work: updates the bar and checks for signals about ten
    // times a second, and when the work is done. Throws PythonInterrupt on a signal.
    void operator()(std::size_t done, std::size_t total);

  private:
    pybind11::object bar_;  // the tqdm bar, or None
    std::size_t shown_ = 0;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace discsim
