// Names as bytes in formats that take only text: JSON gets valid UTF-8, FITS printable ASCII,
// every other byte written as \xNN.
#include "io/byte_escapes.h"

#include <gtest/gtest.h>

#include <string>

namespace discsim {
namespace {

TEST(ByteEscapes, KeepWhatTheFormatHoldsAndEscapeEveryOtherByte) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string utf8;
        std::string ascii;
    };
    const Case cases[] = {
        {"plain", "out/run_1", "out/run_1", "out/run_1"},
        {"UTF-8 e acute", "caf\xc3\xa9", "caf\xc3\xa9", "caf\\xc3\\xa9"},
        {"Latin-1 e acute", "caf\xe9", "caf\\xe9", "caf\\xe9"},
        {"four-byte sequence", "\xf0\x9f\x8c\x80", "\xf0\x9f\x8c\x80", "\\xf0\\x9f\\x8c\\x80"},
        {"overlong slash", "\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},
        {"overlong three-byte", "\xe0\x80\xaf", "\\xe0\\x80\\xaf", "\\xe0\\x80\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},
        {"cut off at the end", "a\xe2\x82", "a\\xe2\\x82", "a\\xe2\\x82"},
        {"cut off before ASCII", "\xe2\x82z", "\\xe2\\x82z", "\\xe2\\x82z"},
        {"stray continuation", "\x80", "\\x80", "\\x80"},
        // Control characters are valid UTF-8 (JSON escapes them itself), but not FITS text.
        {"newline and delete", "a\nb\x7f", "a\nb\x7f", "a\\x0ab\\x7f"},
        {"empty", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_escaped(c.bytes), c.utf8) << c.what;
        EXPECT_EQ(ascii_escaped(c.bytes), c.ascii) << c.what;
    }
}

}  // namespace
}  // namespace discsim
