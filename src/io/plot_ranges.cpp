/*
 * Parses a "LO,HI" command-line range into a CoordinateRange, reading each half as a whole, finite
 * number with std::from_chars.
 */
#include "io/plot_ranges.h"

#include <charconv>
#include <cmath>

namespace discsim {

namespace {

std::optional<double> parse_finite_double(const std::string& text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    // from_chars takes no leading spaces or plus sign, so " 1" and "+1" fail; "inf" and "nan" do
    // parse, but isfinite then turns them away.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<CoordinateRange> parse_plot_range(const std::string& text) {
    // The split is at the first comma, so "1,2,3" fails: "2,3" is not read to its end.
    const auto comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const auto low = parse_finite_double(text.substr(0, comma));
    const auto high = parse_finite_double(text.substr(comma + 1));
    if (!low || !high || !(*low < *high)) return std::nullopt;
    return CoordinateRange{*low, *high};
}

}  // namespace discsim
