// The window itself and the thread that owns it; with sdl_keys.cpp, which translates its keys, the
// only code that talks to SDL.
#pragma once

#include "display/key_queue.h"
#include "render/surface.h"

namespace discsim {

// What the program asks of its window.
struct WindowRequest {
    int width;
    int height;
    int depth;
    int pages;
    bool full_screen;
    int refresh;  // 0: the display's own rate
};

// Starts the presentation thread, which opens the window (trying full screen once when a windowed
// one cannot be had) and returns true once it is open: centred, titled with the program's file
// name without extension, in front and with the keyboard focus. From then on the thread shows the
// surface about every 10 ms and puts the window's keys into the queue. Returns false, with no
// thread left running, when no window can be opened; a window that no one can see (SDL's
// offscreen and dummy drivers) counts as none unless asked for through SDL_VIDEODRIVER. The
// surface and the queue must outlive the thread. When the display is lost (display_lost()), the
// thread ends by itself and leaves the window as it is.
bool start_presenter(const WindowRequest& request, const Surface& surface, KeyQueue& keys);

// Stops the presentation thread, waits for it and closes the window (unless the display was lost);
// does nothing when none runs or when called on the presentation thread itself.
void stop_presenter();

}  // namespace discsim
