// A lost X display (its server ended, or the window's connection was killed) as a state the
// presentation can see, instead of Xlib's default of ending the whole process from whichever
// thread noticed it.
#pragma once

struct SDL_Window;

namespace discsim {

// Called before SDL opens its connections to the display, and again to change report_fd. A
// connection lost before carry_on_after_display_loss took it over can only end the process (Xlib
// cannot go on from there): it ends with status 1, after one line on report_fd instead of Xlib's
// own lines.
void watch_for_display_loss(int report_fd);

// Once the window is open: the loss of its connection sets display_lost() and no longer ends the
// process; from then on Xlib's calls on that connection return without effect. Does nothing for
// drivers other than X11.
void carry_on_after_display_loss(SDL_Window* window);

// True once the connection to the display was lost. Safe from any thread.
bool display_lost();

// Writes the one line "program: what" on fd that reports a lost display. Never allocates.
void report_display_loss(int fd, const char* what);

}  // namespace discsim
