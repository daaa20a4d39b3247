/*
 * Parses a light curve from text and hands it to check_light_curve. Each line loses everything
 * from its first '#' and its surrounding blanks; empty results are skipped. The first data line
 * fixes 2 columns (time, flux) or 3 (time, flux, error), and every later data line must match it.
 * Fields are split at commas or whitespace and parsed with std::from_chars, which does not depend
 * on the locale. The file line of each point is kept so that later checks can cite it, and every
 * problem is thrown as std::invalid_argument naming the input and the line.
 */
#include "campaign/light_curve_text.h"

#include <charconv>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace discsim {
namespace {

[[noreturn]] void fail_at(std::string_view what, std::size_t line, const std::string& problem) {
    throw std::invalid_argument(std::string(what) + ": line " + std::to_string(line) + ": " +
                                problem);
}

bool is_blank(char c) {
    // '\n' is absent because std::getline removes it.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The fields of one line without its comment: split at commas when it has any (each field then
// trimmed, an empty one kept so that it is reported), else at runs of whitespace.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    // Any comma puts the whole line in comma mode: "1, 2,,3" gives "1", "2", "" and "3", while "1
    // 2, 3" gives "1 2" and "3", whose first field then fails as not a number.
    if (line.find(',') != std::string_view::npos) {
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = line.find(',', start);
            // When no comma is left, comma − start is so large that substr takes the rest of the
            // line.
            fields.push_back(trimmed(line.substr(start, comma - start)));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        return fields;
    }
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_blank(line[i]))
            ++i;
        // Whitespace mode never yields an empty field, since runs of blanks are skipped first.
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

double number_of(std::string_view field, std::string_view what, std::size_t line) {
    if (field.empty()) fail_at(what, line, "an empty field where a number should be");
    std::string_view digits = field;
    if (digits.front() == '+') digits.remove_prefix(1);  // from_chars takes no leading '+'
    double value = 0.0;
    // std::from_chars also accepts "inf" and "nan"; check_light_curve then rejects such values as
    // not finite.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range)
        fail_at(what, line, "'" + std::string(field) + "' is out of the range of numbers");
    // The whole field must be consumed, so "1.5x" is rejected instead of read as 1.5.
    if (error != std::errc() || end != digits.data() + digits.size())
        fail_at(what, line, "'" + std::string(field) + "' is not a number");
    return value;
}

}  // namespace

LightCurve read_light_curve(std::istream& in, std::string_view what) {
    LightCurve curve;
    std::vector<std::size_t> line_numbers;
    std::size_t columns = 0, first_data_line = 0, line_number = 0;
    std::string line;
    while (std::getline(in, line)) {
        ++line_number;
        std::string_view content(line);
        // A line without '#' keeps all its text, since find returns npos and substr takes
        // everything.
        content = trimmed(content.substr(0, content.find('#')));
        if (content.empty()) continue;
        const std::vector<std::string_view> fields = fields_of(content);
        // columns of 0 means no data line has been seen yet.
        if (columns == 0) {
            if (fields.size() != 2 && fields.size() != 3)
                fail_at(what, line_number,
                        std::to_string(fields.size()) +
                            " columns; expected 3 (time, flux, error) or 2 (time, flux)");
            columns = fields.size();
            first_data_line = line_number;
        } else if (fields.size() != columns) {
            fail_at(what, line_number,
                    std::to_string(fields.size()) + " columns, but the first data line (line " +
                        std::to_string(first_data_line) + ") has " + std::to_string(columns));
        }
        curve.times.push_back(number_of(fields[0], what, line_number));
        curve.fluxes.push_back(number_of(fields[1], what, line_number));
        if (columns == 3) curve.errors.push_back(number_of(fields[2], what, line_number));
        line_numbers.push_back(line_number);
    }
    // bad() marks a read error; reaching end of file sets eof and fail, which end the loop
    // normally.
    if (in.bad()) throw std::invalid_argument(std::string(what) + ": the text could not be read");
    if (curve.times.empty())
        throw std::invalid_argument(std::string(what) + ": no data lines (time, flux, error)");
    // ErrorsNeeded::no: a 2-column file gives empty errors, and a 3-column one gives one error per
    // point.
    check_light_curve(curve, what, ErrorsNeeded::no, line_numbers);
    return curve;
}

LightCurve read_light_curve_file(const std::string& path) {
    std::ifstream file(path);
    // The path is passed as what, so every message names the file.
    if (!file) throw std::invalid_argument(path + ": the file cannot be opened");
    return read_light_curve(file, path);
}

}  // namespace discsim
