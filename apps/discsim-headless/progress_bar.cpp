#include "discsim-headless/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "io/cleanup_on_signal.h"

namespace discsim {

namespace {
// Runs shorter than this finish before a bar would help.
constexpr auto quiet_period = std::chrono::seconds(2);
constexpr auto redraw_period = std::chrono::milliseconds(200);

// The terminal's width in columns: the terminal's own word, else $COLUMNS, else 80.
int terminal_columns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        const long n = std::strtol(columns, nullptr, 10);
        if (n > 0 && n < 10000) return static_cast<int>(n);
    }
    return 80;
}
}  // namespace

ProgressBar::ProgressBar(std::uint64_t total, std::string unit)
    : total_(total),
      unit_(std::move(unit)),
      enabled_(total > 0 && ::isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

ProgressBar::~ProgressBar() {
    finish();
}

std::string progress_line(std::uint64_t done, std::uint64_t total, double seconds, int columns,
                          const std::string& unit) {
    const double fraction = static_cast<double>(done) / static_cast<double>(total);
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    const double remaining = rate > 0 ? static_cast<double>(total - done) / rate : 0.0;
    char percent[16], steps[64], speed[48], left[48];
    // Whole percents rounded down, as the bar's characters are: 100 % and a full bar only once
    // every step is done.
    std::snprintf(percent, sizeof percent, " %3.0f%%", std::floor(fraction * 100.0));
    std::snprintf(steps, sizeof steps, "  %llu/%llu %s", static_cast<unsigned long long>(done),
                  static_cast<unsigned long long>(total), unit.c_str());
    std::snprintf(speed, sizeof speed, "  %.0f %s/s", rate, unit.c_str());
    std::snprintf(left, sizeof left, "  %.0f s left", remaining);
    // The last column is left empty: writing there makes some terminals wrap the line.
    const int room = columns - 1;
    // Details are dropped from the right end first, until what is left fits beside a bar of at
    // least ten characters.
    const std::string details[] = {percent, steps, speed, left};
    std::string tail;
    for (const std::string& detail : details) {
        if (static_cast<int>(tail.size() + detail.size()) + 12 > room) break;
        tail += detail;
    }
    const int bar_width = std::min(30, room - static_cast<int>(tail.size()) - 2);
    if (bar_width < 10) return {};  // too narrow for a bar worth showing
    const int filled = static_cast<int>(fraction * bar_width);
    std::string line(1, '[');
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(bar_width - filled), '.');
    line += ']';
    line += tail;
    return line;
}

void ProgressBar::redraw(std::uint64_t done) {
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < quiet_period || now - last_draw_ < redraw_period) return;
    last_draw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // The width is asked every time, so a resized terminal gets a line that fits.
    const std::string line = progress_line(done, total_, seconds, terminal_columns(), unit_);
    // A shorter line than the last one (the terminal was narrowed) first blanks the old one.
    std::string text = line.size() < drawn_ ? clearing_text() : std::string(1, '\r');
    text += line;
    drawn_ = std::max(drawn_, line.size());
    // Set before the line is drawn: an interrupt from here on clears it as finish() would.
    set_signal_farewell(clearing_text());
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = line.size();
}

std::string ProgressBar::clearing_text() const {
    std::string text(1, '\r');
    text.append(drawn_, ' ');
    text += '\r';
    return text;
}

void ProgressBar::finishing(const std::string& what) {
    if (drawn_ == 0) return;
    const int columns = terminal_columns();
    std::string line = progress_line(total_, total_, 0.0, columns);
    // The full bar and its percentage, then the note, cut to the terminal's width.
    line = line.substr(0, line.find("%") + 1) + "  " + what;
    if (static_cast<int>(line.size()) > columns - 1)
        line.resize(static_cast<std::size_t>(std::max(0, columns - 1)));
    const std::string text = clearing_text() + line;
    drawn_ = std::max(drawn_, line.size());
    set_signal_farewell(clearing_text());
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = line.size();
}

void ProgressBar::finish() {
    if (drawn_ > 0) {
        // Spaces over the line, which works on every terminal, even one without escapes.
        std::fputs(clearing_text().c_str(), stderr);
        std::fflush(stderr);
        drawn_ = 0;
        set_signal_farewell({});
    }
}

}  // namespace discsim
