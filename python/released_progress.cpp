#include "python/released_progress.h"

namespace py = pybind11;

namespace discsim {

namespace {

bool stderr_is_terminal() {
    const py::object err = py::module_::import("sys").attr("stderr");
    if (err.is_none() || !py::hasattr(err, "isatty")) return false;
    return py::cast<bool>(err.attr("isatty")());
}

}  // namespace

ReleasedProgress::ReleasedProgress(py::handle show, const std::string& what,
                                   const std::string& unit)
    : bar_(py::none()), last_(std::chrono::steady_clock::now()) {
    const bool wanted = show.is_none() ? stderr_is_terminal() : py::cast<bool>(show);
    if (!wanted) return;
    // The bar is created when the total is first known; tqdm is imported now, so that a missing
    // tqdm is told before the work starts.
    bar_ = py::module_::import("tqdm").attr("tqdm")(py::arg("desc") = what, py::arg("unit") = unit,
                                                    py::arg("leave") = false);
}

ReleasedProgress::~ReleasedProgress() {
    if (bar_.is_none()) return;
    try {
        bar_.attr("close")();
    } catch (const py::error_already_set&) {
        // A bar that cannot close leaves a line on the terminal, no more.
    }
}

void ReleasedProgress::operator()(std::size_t done, std::size_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (done < total && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    py::gil_scoped_acquire acquire;
    if (PyErr_CheckSignals() != 0) throw PythonInterrupt{};
    if (bar_.is_none()) return;
    if (bar_.attr("total").is_none()) bar_.attr("total") = total;
    bar_.attr("update")(done - shown_);
    shown_ = done;
}

}  // namespace discsim
