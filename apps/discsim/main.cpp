// discsim: the turning disc in its window, until the escape key or the last step.
#include <optional>

#include "discsim/run_loop.h"
#include "display/window.h"

int main() {
    using namespace discsim;
    // The window comes first; without one the program runs on unseen and reads the terminal.
    open_window(surface_width, surface_height, 24, 1, false, 0);
    // Then the run on the window's surface: start-up seeded from the clock, never observed.
    DiscRun run(window_surface(), DiscParameters{}, std::nullopt);
    run_steps(run, step_limit, [] { return poll_key(); });
    // Both endings: the window closes and the terminal gets its settings back before the exit.
    close_window();
    return 0;
}
