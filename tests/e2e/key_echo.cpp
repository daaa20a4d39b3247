// Shows which keys reach a program through its window: opens the window as discsim does, with the
// display library's own window thread and key queue, and prints every key poll_key returns, one a
// line as its bytes in decimal, until the escape key. For tests under an X server of their own.
#include <chrono>
#include <cstdio>
#include <thread>

#include "display/window.h"

int main() {
    using namespace discsim;
    if (open_window(surface_width, surface_height, 24, 1, false, 0) != 0) {
        std::fprintf(stderr, "key_echo: no window\n");
        return 1;
    }
    for (;;) {
        const Key key = poll_key();
        if (key.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        for (int i = 0; i < key.length; ++i)
            std::printf(i == 0 ? "%d" : " %d", key.bytes[static_cast<std::size_t>(i)]);
        std::printf("\n");
        std::fflush(stdout);
        if (key == escape_string) break;
    }
    close_window();
    return 0;
}
