// Finding a helper program (gnuplot, ffmpeg) the way a shell would.
#pragma once

#include <optional>
#include <string>

namespace discsim {

// The first executable regular file called `name` in the folders of PATH, as an absolute path,
// or nothing (also when PATH is unset).
std::optional<std::string> find_program(const std::string& name);

}  // namespace discsim
