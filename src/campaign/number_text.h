// Numbers as the campaign's messages show them: the shortest text that reads back to the same
// double ("0.1", not "0.10000000000000001").
#pragma once

#include <string>

namespace discsim {

// The shortest decimal text that parses back to x exactly; "nan", "inf" or "-inf" when not finite.
std::string number_text(double x);

}  // namespace discsim
