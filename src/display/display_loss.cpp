#include "display/display_loss.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace discsim {

namespace {

std::atomic<bool> lost{false};
std::atomic<Display*> carried_on{nullptr};  // the window's connection, once taken over
std::atomic<int> report_to{STDERR_FILENO};

// Returning, instead of Xlib's default exit, lets the call that found the loss return.
extern "C" void carry_on(Display*, void*) {
    lost.store(true, std::memory_order_release);
}

// Replaces Xlib's two lines on stderr. The window's connection is reported by the program's own
// thread as it goes on; any other connection ends the process when this returns.
extern "C" int note_loss(Display* display) {
    lost.store(true, std::memory_order_release);
    if (display == carried_on.load(std::memory_order_acquire)) return 0;
    report_display_loss(report_to.load(), "lost the display while opening the window");
    return 0;
}

}  // namespace

void watch_for_display_loss(int report_fd) {
    report_to.store(report_fd);
    XSetIOErrorHandler(note_loss);
}

void carry_on_after_display_loss(SDL_Window* window) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    // Xlib takes the exit handler from the connection before it calls note_loss.
    XSetIOErrorExitHandler(info.info.x11.display, carry_on, nullptr);
    carried_on.store(info.info.x11.display, std::memory_order_release);
}

bool display_lost() {
    return lost.load(std::memory_order_acquire);
}

void report_display_loss(int fd, const char* what) {
    char line[256];
    const int length =
        std::snprintf(line, sizeof line, "%s: %s\n", program_invocation_short_name, what);
    if (length <= 0) return;
    const auto size = std::min(static_cast<std::size_t>(length), sizeof line - 1);
    const ssize_t written = write(fd, line, size);
    static_cast<void>(written);  // nowhere left to report a failed report
}

}  // namespace discsim
