// Light curves read from text as observers write them, and the line each bad file is reported at.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "campaign/light_curve_text.h"
#include "support/files.h"

namespace discsim {
namespace {

// The name given here, lc.txt, prefixes every message this reader throws.
LightCurve read(const std::string& text) {
    std::istringstream in(text);
    return read_light_curve(in, "lc.txt");
}

// The message read_light_curve throws for the text, or "" when it reads.
std::string problem_of(const std::string& text) {
    // Only invalid_argument is turned into a message; any other exception escapes and fails the
    // test.
    try {
        read(text);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

TEST(LightCurveText, ReadsEveryLayoutObserversUse) {
    struct Case {
        const char* what;
        const char* text;
    };
    // Each layout must give the same three rows: fields split on spaces, tabs or commas, #
    // starting a comment anywhere on a line, blank lines skipped, a trailing carriage return
    // dropped and a leading plus sign accepted.
    const Case cases[] = {
        {"spaces and tabs", "1 10.5 0.2\n2\t11  0.25\n3.5 9 0.3\n"},
        {"commas with spaces", "1, 10.5, 0.2\n2,11,0.25\n3.5 , 9 , 0.3\n"},
        {"comments, blank lines and a header",
         "# MJD flux err\n\n1 10.5 0.2  # first night\n   \n2 11 0.25\n#3 0 0\n3.5 9 0.3"},
        {"Windows line ends and signs", "1 +10.5 0.2\r\n2 11 2.5e-1\r\n3.5 9 3E-1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LightCurve curve = read(c.text);
        // Exact comparison: 2.5e-1 and 3E-1 must parse to the same doubles as 0.25 and 0.3.
        EXPECT_EQ(curve.times, (std::vector<double>{1.0, 2.0, 3.5}));
        EXPECT_EQ(curve.fluxes, (std::vector<double>{10.5, 11.0, 9.0}));
        EXPECT_EQ(curve.errors, (std::vector<double>{0.2, 0.25, 0.3}));
    }
}

TEST(LightCurveText, TwoColumnsGiveACurveWithoutErrors) {
    const LightCurve curve = read("0 1\n0.5 2\n");
    EXPECT_EQ(curve.times, (std::vector<double>{0.0, 0.5}));
    EXPECT_EQ(curve.fluxes, (std::vector<double>{1.0, 2.0}));
    // With two columns, errors stays empty rather than being filled with a default.
    EXPECT_TRUE(curve.errors.empty());
}

TEST(LightCurveText, BadLinesAreReportedByTheirNumber) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"# only a comment\n\n", "lc.txt: no data lines (time, flux, error)"},
        {"1 2 0.1\n2 x 0.1\n", "lc.txt: line 2: 'x' is not a number"},
        {"1 2 0.1\n2 3.5.1 0.1\n", "lc.txt: line 2: '3.5.1' is not a number"},
        {"1 2 0.1\n2 3 0.1 7\n",
         "lc.txt: line 2: 4 columns, but the first data line (line 1) has 3"},
        {"# t f\n1 2 0.1\n\n2 3\n",
         "lc.txt: line 4: 2 columns, but the first data line (line 2) has 3"},
        {"1\n", "lc.txt: line 1: 1 columns; expected 3 (time, flux, error) or 2 (time, flux)"},
        {"1,,0.1\n", "lc.txt: line 1: an empty field where a number should be"},
        {"1 2 0.1\n1e999 2 0.1\n", "lc.txt: line 2: '1e999' is out of the range of numbers"},
        {"1 2 0.1\n# gap\n3 2 0.1\n2 2 0.1\n",
         "lc.txt: line 4: the time 2 comes before line 3's 3 (times must be sorted in increasing "
         "order)"},
        {"1 2 0.1\n1 2 0.1\n",
         "lc.txt: line 2: the time 1 repeats line 1's (each time may appear once)"},
        {"1 2 0.1\n2 nan 0.1\n", "lc.txt: line 2: the flux is nan"},
        {"1 2 0.1\n2 2 0\n", "lc.txt: line 2: the flux error is 0 (errors must be positive)"},
        {"1 2 0.1\n2 2 -0.5\n", "lc.txt: line 2: the flux error is -0.5 (errors must be positive)"},
        {"inf 2 0.1\n", "lc.txt: line 1: the time is inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(problem_of(c.text), c.message);
    }
}

TEST(LightCurveText, AFileIsNamedByItsPath) {
    const auto dir = testing::fresh_test_folder("light-curve-text");
    const std::string path = (dir / "ngc5548.csv").string();
    // The temporary stream is flushed and closed at the end of the statement, before the read
    // below opens the file.
    std::ofstream(path) << "# t,f,e\n1,2,0.5\n2,3,0.5\nthree,4,0.5\n";
    try {
        // A file read by path names itself in messages by the path as given.
        read_light_curve_file(path);
        FAIL() << "a bad line was read";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), path + ": line 4: 'three' is not a number");
    }
    // Opening the path again truncates the file, so only the two good lines remain.
    std::ofstream(path) << "1,2,0.5\n2,3,0.5\n";
    EXPECT_EQ(read_light_curve_file(path).fluxes, (std::vector<double>{2.0, 3.0}));
    try {
        // A file that cannot be opened is reported with the same exception type as a bad line.
        read_light_curve_file((dir / "missing.txt").string());
        FAIL() << "a missing file was read";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()),
                  (dir / "missing.txt").string() + ": the file cannot be opened");
    }
}

}  // namespace
}  // namespace discsim
