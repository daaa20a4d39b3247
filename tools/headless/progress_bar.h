// A one-line progress bar on stderr for long runs, shown only when stderr is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace discsim {

class ProgressBar {
  public:
    using Clock = std::chrono::steady_clock;

    // A bar on stderr, shown only when stderr is a terminal.
    explicit ProgressBar(std::uint64_t total);
    // A bar on out, shown when `terminal` says so, timed by `now` (for tests).
    ProgressBar(std::uint64_t total, std::FILE* out, bool terminal, Clock::time_point (*now)());
    ~ProgressBar();

    // Cheap to call every step: looks at the clock only every few hundred steps.
    void update(std::uint64_t done) {
        if (enabled_ && (done & 255u) == 0) redraw(done);
    }

    // Shows the bar full with a note of the work that remains after the last step (such as
    // finishing a movie), if a bar is being shown.
    void finishing(const char* what);

    // Clears the line, if one was drawn.
    void finish();

  private:
    void redraw(std::uint64_t done);
    std::uint64_t total_;
    std::FILE* out_;
    bool enabled_;
    Clock::time_point (*now_)();
    bool shown_ = false;
    Clock::time_point start_;
    Clock::time_point last_draw_;
};

}  // namespace discsim
