/*
 * Formats numbers with std::to_chars into a stack buffer appended to a string, and writes gathered
 * text to a stream in blocks, reporting the stream's error state.
 */
#include "io/number_text.h"

#include <charconv>

namespace discsim {

namespace {

template <typename T, typename... Format>
void append(std::string& text, T value, Format... format) {
    char digits[64];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, format...).ptr;
    text.append(digits, end);
}

}  // namespace

void append_g17(std::string& text, double value) {
    append(text, value, std::chars_format::general, 17);
}

void append_g9(std::string& text, double value) {
    append(text, value, std::chars_format::general, 9);
}

void append_integer(std::string& text, long long value) {
    append(text, value);
}

bool TextBlocks::flush() {
    // ferror stays set once a write has failed, so a failure in any earlier block also makes this
    // false.
    if (!text_.empty()) std::fwrite(text_.data(), 1, text_.size(), out_);
    text_.clear();
    return std::ferror(out_) == 0;
}

}  // namespace discsim
