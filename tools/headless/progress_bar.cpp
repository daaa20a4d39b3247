/*
 * Draws a one-line progress bar by rewriting the same line of the stream after a carriage return.
 * The one-argument constructor aims at stderr with the steady clock, and the other takes the
 * stream, the terminal flag and the clock function directly. update hands every 256th step to
 * redraw, which stays silent for two seconds and then draws at most every 200 ms. finishing and
 * finish act only after redraw has drawn, and the destructor calls finish so the line is cleared.
 */
#include "headless/progress_bar.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace discsim {

namespace {
// Runs shorter than this finish before a bar would help.
constexpr auto quiet_period = std::chrono::seconds(2);
constexpr auto redraw_period = std::chrono::milliseconds(200);
constexpr int bar_width = 30;
}  // namespace

ProgressBar::ProgressBar(std::uint64_t total)
    : ProgressBar(total, stderr, ::isatty(STDERR_FILENO) == 1, &Clock::now) {}

ProgressBar::ProgressBar(std::uint64_t total, std::FILE* out, bool terminal,
                         Clock::time_point (*now)())
    : total_(total),
      out_(out),
      enabled_(total > 0 && terminal),
      now_(now),
      start_(now()),
      last_draw_(start_) {}

ProgressBar::~ProgressBar() {
    finish();
}

void ProgressBar::redraw(std::uint64_t done) {
    const auto now = now_();
    // last_draw_ starts at start_, so the first draw comes at two seconds; after that, a call 150
    // ms after a draw is skipped.
    if (now - start_ < quiet_period || now - last_draw_ < redraw_period) return;
    last_draw_ = now;
    const double fraction = static_cast<double>(done) / static_cast<double>(total_);
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // The quiet period ensures seconds is at least two here.
    const double rate = static_cast<double>(done) / seconds;
    const double remaining = rate > 0 ? static_cast<double>(total_ - done) / rate : 0.0;
    // For example, 500 of 1000 steps gives fraction 0.5, so 15 of the 30 cells are filled.
    const int filled = static_cast<int>(fraction * bar_width);
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(bar_width - filled), '.');
    std::fprintf(out_, "\r[%s] %3.0f%%  %llu/%llu steps  %.0f steps/s  %.0f s left ", bar.c_str(),
                 fraction * 100.0, static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(total_), rate, remaining);
    std::fflush(out_);
    shown_ = true;
}

void ProgressBar::finishing(const char* what) {
    if (!shown_) return;
    // The escape erases to the end of the line, since this text may be shorter than the last bar.
    std::fprintf(out_, "\r\033[K[%s] 100%%  %llu/%llu steps  %s ", std::string(bar_width, '#').c_str(),
                 static_cast<unsigned long long>(total_), static_cast<unsigned long long>(total_),
                 what);
    std::fflush(out_);
}

void ProgressBar::finish() {
    if (shown_) {
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
        shown_ = false;
    }
}

}  // namespace discsim
