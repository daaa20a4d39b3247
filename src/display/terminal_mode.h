// The terminal's settings while keys are read from it: key by key while the program holds the
// terminal's foreground, and given back before the program stops (Ctrl-Z), when it leaves the
// foreground, before any signal ends it, and at the end. One terminal at a time.
#pragma once

namespace discsim {

// Takes the terminal fd: from now on each signal that would end the process gives the terminal
// back first and then ends the process as it would have (a signal that was ignored or handled
// already is left alone), Ctrl-Z gives it back before stopping, and continuing sets it again. A
// background job leaves the terminal alone until it is brought to the foreground.
void take_terminal(int fd);

// True when the terminal may be read now: the program holds its foreground and it reads key by
// key without echo (the interrupt keys still work). Switches the terminal over when the program
// has come to the foreground or was continued, and gives it back when another job took the
// foreground. Never waits and never allocates; while nothing changes, one look at the terminal's
// foreground is all it costs.
bool terminal_ready();

// Gives the terminal the settings it had before it was switched and removes the handlers;
// harmless when no terminal is taken.
void give_terminal_back();

}  // namespace discsim
