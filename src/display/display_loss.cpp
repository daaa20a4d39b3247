#include "display/display_loss.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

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
    char line[128];
    const int length =
        std::snprintf(line, sizeof line, "%s: lost the display while opening the window\n",
                      program_invocation_short_name);
    if (length > 0) {
        const ssize_t written = write(report_to.load(), line, static_cast<std::size_t>(length));
        static_cast<void>(written);  // nowhere left to report a failed report
    }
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

}  // namespace discsim
