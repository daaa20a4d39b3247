// Names and arguments are bytes (a folder called caf\xe9 is a fine folder); formats that take
// only text get them escaped, every byte that the format cannot hold written as \xNN.
#pragma once

#include <string>
#include <string_view>

namespace discsim {

// The bytes with every valid UTF-8 sequence kept and each byte of an invalid one (a stray Latin-1
// byte, an overlong form, a surrogate, a code point past U+10FFFF, a cut-off sequence) written as
// \xNN: always valid UTF-8, for JSON.
std::string utf8_escaped(std::string_view bytes);

// The bytes with printable ASCII kept and every other byte written as \xNN: for FITS headers,
// which hold ASCII from space to tilde only.
std::string ascii_escaped(std::string_view bytes);

}  // namespace discsim
