/*
 * Formats a double in std::to_chars' shortest round-trip form in a stack buffer.
 */
#include "campaign/number_text.h"

#include <charconv>

namespace discsim {

std::string number_text(double x) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, x);
    return std::string(text, result.ptr);
}

}  // namespace discsim
