// Keys from standard input, for when no window could be opened: the escape key typed in the
// terminal still ends the program.
#pragma once

#include <array>
#include <cstddef>

#include "display/key.h"

namespace discsim {

// Decodes the key at the front of bytes as a terminal sends it and sets used to the bytes it
// took (at least 1; count must be at least 1). A lone escape byte is the escape key; the escape
// sequences of arrow, function and editing keys become two-byte keys (255 and a code), unknown
// sequences the two bytes 255, 0; every other byte is a one-byte key.
Key decode_terminal_key(const unsigned char* bytes, std::size_t count, std::size_t& used);

// Reads keys from one file descriptor without ever waiting. A terminal is read key by key without
// echo while the program holds its foreground (see terminal_mode.h) and its escape sequences are
// decoded; any other input (a pipe, a file) gives each byte as a key, and after its end no more
// keys arrive.
class TerminalKeys {
  public:
    TerminalKeys() = default;
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;
    ~TerminalKeys() { restore(); }

    // Starts reading fd. A terminal is taken as take_terminal does: given back on every ending,
    // before Ctrl-Z stops the program and whenever the program leaves the foreground; a program
    // started in the background reads its keys once it is brought to the foreground.
    void start(int fd);

    // The oldest key not yet taken, or the empty key when none is waiting. Never waits and never
    // allocates: at most one poll and one read of the descriptor, and for a terminal the few calls
    // that terminal_ready makes.
    Key poll();

    // Gives the terminal its saved settings back; harmless when there are none.
    void restore();

    bool is_terminal() const { return is_terminal_; }

    // True once the input has ended (a pipe's or a file's end, a terminal's hang-up, a background
    // job's terminal) and no key will come again.
    bool at_end() const { return at_end_; }

  private:
    void refill();

    int fd_ = -1;
    bool is_terminal_ = false;
    bool at_end_ = false;
    std::array<unsigned char, 64> buffer_{};
    std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
    std::size_t end_ = 0;
};

}  // namespace discsim
