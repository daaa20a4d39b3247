// Counts the pictures a window is shown over some seconds, as the X server sees them: every
// drawing into the window is reported as damage (the X DAMAGE extension), and the damaged area
// over the window's area counts whole pictures. For tests under an X server of their own.
// Prints the pictures counted and the damage reports received.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: count_presents WINDOW_ID SECONDS\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "count_presents: cannot open the display\n");
        return 1;
    }
    int event_base = 0;
    int error_base = 0;
    if (XDamageQueryExtension(display, &event_base, &error_base) == 0) {
        std::fprintf(stderr, "count_presents: the X server has no DAMAGE extension\n");
        return 1;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const double seconds = std::strtod(argv[2], nullptr);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.width <= 0 ||
        attributes.height <= 0) {
        std::fprintf(stderr, "count_presents: no such window\n");
        return 1;
    }
    // Every drawing reported as it happens, not merged with the ones not yet looked at.
    const Damage damage = XDamageCreate(display, window, XDamageReportRawRectangles);
    XSync(display, False);
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
    double area = 0.0;
    long reports = 0;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != event_base + XDamageNotify) continue;
            const auto& notice = reinterpret_cast<const XDamageNotifyEvent&>(event);
            area += static_cast<double>(notice.area.width) * notice.area.height;
            ++reports;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        ::poll(&connection, 1, static_cast<int>(std::min<long>(left.count() + 1, 50)));
    }
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
    std::printf("%.2f %ld\n", area / (static_cast<double>(attributes.width) * attributes.height),
                reports);
    return 0;
}
