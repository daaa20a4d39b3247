/*
 * Turns arbitrary bytes into text that a format can hold. utf8_escaped walks the input: it copies
 * whole any valid sequence that utf8_sequence measures at the front, and otherwise escapes one
 * byte and moves on. ascii_escaped escapes each byte outside space to tilde.
 */
#include "io/byte_escapes.h"

#include <cstdio>

namespace discsim {

namespace {

void append_escape(std::string& out, unsigned char byte) {
    // Four output characters plus the terminating null; a byte's %02x is always two digits, so
    // nothing is cut.
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    out += text;
}

// The length of the valid UTF-8 sequence that starts bytes, or 0 when none does.
std::size_t utf8_sequence(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // The second byte's range depends on the lead: it rules out overlong forms, surrogates and
    // code points past U+10FFFF.
    unsigned char low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        // Continuation bytes, the overlong leads 0xc0 and 0xc1, and 0xf5 upward start no sequence.
        return 0;
    }
    // The size check comes first so that at(i) stays inside the view. A cut-off e2 82 returns 0
    // here, so e2 is escaped, and 82 is then escaped alone as a non-lead byte.
    if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (at(i) < 0x80 || at(i) > 0xbf) return 0;
    }
    return length;
}

}  // namespace

std::string utf8_escaped(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t n = utf8_sequence(bytes);
        if (n == 0) {
            append_escape(out, static_cast<unsigned char>(bytes[0]));
            bytes.remove_prefix(1);
        } else {
            out.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        }
    }
    return out;
}

std::string ascii_escaped(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7e) {
            out += c;
        } else {
            append_escape(out, byte);
        }
    }
    return out;
}

}  // namespace discsim
