// A one-line progress bar on stderr for long runs, shown only when stderr is a terminal, never
// wider than the terminal, and cleared when the run ends or is interrupted.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace discsim {

// The bar's text for `done` of `total` units (steps, say) after `seconds`, at most columns - 1
// characters: bar, percentage, units done, speed and time left, dropping details from the right
// to fit.
std::string progress_line(std::uint64_t done, std::uint64_t total, double seconds, int columns,
                          const std::string& unit = "steps");

class ProgressBar {
  public:
    // A bar over `total` units of work, named `unit` ("steps", "realisations").
    explicit ProgressBar(std::uint64_t total, std::string unit = "steps");
    ~ProgressBar();

    // Cheap to call every step: looks at the clock only every few hundred steps.
    void update(std::uint64_t done) {
        if (enabled_ && (done & 255u) == 0) redraw(done);
    }

    // For units of work that take milliseconds each: looks at the clock every time.
    void report(std::uint64_t done) {
        if (enabled_) redraw(done);
    }

    // Shows the bar full with a note of the work that remains after the last step (such as
    // finishing a movie), if a bar is being shown.
    void finishing(const std::string& what);

    // Clears the line, if one was drawn.
    void finish();

  private:
    void redraw(std::uint64_t done);
    std::string clearing_text() const;
    std::uint64_t total_;
    std::string unit_;
    bool enabled_;
    std::size_t drawn_ = 0;  // characters of the line on the terminal
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace discsim
