// What a fatal signal must undo before the program ends: helper programs to stop, temporaries to
// remove, folders this run created, a progress line to clear. Fixed tables the handler reads
// without allocating.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string_view>

namespace discsim {

// Installs the handler for every signal that ends the program and can be caught (interrupt,
// terminate, hang-up, broken pipe, ...), except those the program was started ignoring. On such a
// signal the handler kills every registered helper's process group and waits for the helper, so
// that none writes on; then it removes every registered file, then every registered folder (if
// empty), writes the registered text, and ends the program the way the signal would have.
void install_signal_cleanup();

// Adds a path to remove on a fatal signal; a slot to pass to forget_on_signal, or -1 when the
// table is full or the path too long (the path is then left behind if a signal ends the run).
int remove_on_signal(std::string_view path, bool folder);

// Takes a path off the table (it has been put in place, or removed).
void forget_on_signal(int slot);

// Adds a helper program, the leader of its own process group, to kill (SIGKILL, the whole group)
// on a fatal signal; a slot to pass to forget_helper_on_signal, or -1 when the table is full.
int kill_on_signal(pid_t helper);

// Takes a helper off the table (it has ended and been waited for).
void forget_helper_on_signal(int slot);

// Holds the fatal signals back while it lives, so that making a file and entering it in the table
// (or putting a set of files in place) is not cut in two; a signal that came meanwhile is
// handled when it ends.
class SignalsHeld {
  public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous_;
};

// Bytes written to stderr by the handler, for instance to clear a progress line; empty for none.
void set_signal_farewell(std::string_view text);

}  // namespace discsim
