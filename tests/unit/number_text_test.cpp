// The CSV numbers written by std::to_chars held to the text printf wrote before: "%.17g", "%.9g"
// and "%d", over awkward values and millions of bit patterns; and rows gathered into blocks come
// out whole and in order.
#include "io/number_text.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace discsim {
namespace {

std::string printed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string g17(double value) {
    std::string t;
    append_g17(t, value);
    return t;
}

std::string g9(double value) {
    std::string t;
    append_g9(t, value);
    return t;
}

TEST(NumberText, WritesWhatPrintfWrites) {
    const double awkward[] = {0.0,
                              -0.0,
                              1.0,
                              -1.0,
                              0.1,
                              0.5,
                              100.0,
                              1e16,
                              1e17,
                              123456789012345678.0,
                              1e-4,
                              9.9999999999999995e-5,
                              1e-5,
                              5e-324,
                              2.2250738585072014e-308,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(),
                              -std::numeric_limits<double>::quiet_NaN(),
                              -1492.5,
                              0.49999999999999994};
    for (const double v : awkward) {
        EXPECT_EQ(g17(v), printed("%.17g", v)) << printed("%a", v);
        const double f = static_cast<double>(static_cast<float>(v));
        EXPECT_EQ(g9(f), printed("%.9g", f)) << printed("%a", f);
    }
    // Every kind of double, and values like the map's: bin centres and sums of weights.
    std::mt19937_64 bits(20240613);
    std::uniform_real_distribution<double> centre(-5000.0, 5000.0);
    int differing = 0;
    for (int i = 0; i < 300000 && differing < 5; ++i) {
        const std::uint64_t pattern = bits();
        double any = 0.0;
        std::memcpy(&any, &pattern, sizeof any);
        const double near = centre(bits) * std::pow(10.0, static_cast<double>(i % 13) - 6.0);
        for (const double v : {any, near, std::round(near) + 0.5}) {
            const double f = static_cast<double>(static_cast<float>(v));
            if (g17(v) != printed("%.17g", v) || g9(f) != printed("%.9g", f)) {
                ++differing;
                ADD_FAILURE() << "differs for " << printed("%a", v);
            }
        }
    }
    for (const long long n : {0LL, 7LL, -3LL, 1000LL, 1001LL, 2147483647LL}) {
        std::string t;
        append_integer(t, n);
        EXPECT_EQ(t, std::to_string(n));
    }
}

TEST(NumberText, BlocksOfRowsComeOutWholeAndInOrder) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::string expected;
    {
        TextBlocks rows(f);
        // Enough rows for several blocks, the last one left for the destructor.
        for (int i = 0; i < 30000; ++i) {
            const std::string row = "row " + std::to_string(i) + "\n";
            rows.text() += row;
            expected += row;
            rows.row_done();
        }
        EXPECT_TRUE(rows.flush());
        rows.text() += "last\n";
        expected += "last\n";
    }
    EXPECT_EQ(testing::read_stream(f), expected);
    std::fclose(f);

    // A stream that cannot take the bytes is reported.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    TextBlocks rows(full);
    rows.text().assign(200000, 'x');
    EXPECT_FALSE(rows.flush());
    std::fclose(full);
}

}  // namespace
}  // namespace discsim
