// Numbers as text for the CSV files, byte for byte as printf writes them with "%.17g" and "%.9g"
// and several times faster (std::to_chars with the same precision writes the same text).
#pragma once

#include <cstdio>
#include <string>

namespace discsim {

// Appends the value as "%.17g" writes it: the double reads back exactly.
void append_g17(std::string& text, double value);

// Appends the value as "%.9g" writes it: a float, widened, reads back exactly.
void append_g9(std::string& text, double value);

// Appends the whole number as "%d" writes it.
void append_integer(std::string& text, long long value);

// Rows of text gathered and written to a stream a block at a time.
class TextBlocks {
  public:
    explicit TextBlocks(std::FILE* out) : out_(out) {}
    TextBlocks(const TextBlocks&) = delete;
    TextBlocks& operator=(const TextBlocks&) = delete;
    ~TextBlocks() { flush(); }

    // The text being gathered: append to it, then call row_done.
    std::string& text() { return text_; }
    // Writes the gathered text out once there is a block of it.
    void row_done() {
        if (text_.size() >= block) flush();
    }
    // Writes out what is gathered; false when the stream has failed.
    bool flush();

  private:
    static constexpr std::size_t block = 1 << 16;
    std::FILE* out_;
    std::string text_;
};

}  // namespace discsim
