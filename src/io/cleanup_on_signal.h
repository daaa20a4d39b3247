// What a fatal signal must undo before the program ends: temporaries to remove, folders this run
// created, a progress line to clear. A fixed table the handler reads without allocating.
#pragma once

#include <signal.h>

#include <string_view>

namespace discsim {

// Installs the handler for every signal that ends the program and can be caught (interrupt,
// terminate, hang-up, broken pipe, ...), except those the program was started ignoring. On such a
// signal the handler removes every registered file, then every registered folder (if empty), writes
// the registered text, and ends the program the way the signal would have.
void install_signal_cleanup();

// Adds a path to remove on a fatal signal; a slot to pass to forget_on_signal, or -1 when the
// table is full or the path too long (the path is then left behind if a signal ends the run).
int remove_on_signal(std::string_view path, bool folder);

// Takes a path off the table (it has been put in place, or removed).
void forget_on_signal(int slot);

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
