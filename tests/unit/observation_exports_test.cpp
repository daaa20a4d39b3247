// The observer's CSV and JSON exports read back to the very floats and doubles they were written
// from, so that runs can be compared bit for bit from their files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "io/fits_export.h"
#include "io/observation_exports.h"
#include "io/observation_plots.h"
#include "model/echo_products.h"
#include "support/files.h"

namespace discsim {
namespace {

std::uint32_t bits_of(float v) {
    std::uint32_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

std::uint64_t bits_of(double v) {
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

using testing::written;

// The centre of profile bin b, worked here: bins velocity_span / 1000 wide, bin 500 starting at
// velocity 0.
double velocity_centre(int bin, float velocity_span) {
    return (bin - 499.5) * static_cast<double>(velocity_span) / 1000.0;
}

// The fields of each data line (the header dropped).
std::vector<std::vector<std::string>> rows_of(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, ','))
            fields.push_back(cell);
        rows.push_back(fields);
    }
    return rows;
}

// Values none of which a short decimal form gives back: thirds, neighbours of round numbers,
// the smallest subnormals, the largest finite values.
const float tricky_floats[] = {1.0f / 3.0f,
                               std::nextafter(1.0f, 2.0f),
                               std::nextafter(0.1f, 1.0f),
                               std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::max(),
                               123456.789f,
                               -2.5e-7f};
const double tricky_doubles[] = {0.1 + 0.2,
                                 1.0 / 3.0,
                                 std::nextafter(1.0e-5, 1.0),
                                 std::numeric_limits<double>::denorm_min(),
                                 1.0e300 / 7.0,
                                 2.0 / 3.0 * 1e-9};

// An observation whose every exported number is one of the tricky values, with a source depth
// and a velocity span that make the bin edges and centres long doubles too.
Observation tricky_observation() {
    DiscParameters disc;
    disc.view_tilt_deg = 31.7f;
    disc.source_height = 3.3f;
    ObservationParameters params;
    params.velocity_span = 3333.3f;
    params.illum_exponent = std::nextafter(2.0f, 3.0f);
    Observation o(disc, params, 4);
    for (std::size_t b = 0; b < o.line_profile.size(); ++b) {
        o.line_profile[b] = tricky_floats[b % std::size(tricky_floats)];
        o.delay_hist[b] = tricky_doubles[b % std::size(tricky_doubles)];
    }
    for (int i = 0; i < 60; ++i)
        o.map_cell(100 + i % 7, 400 + i / 7) = tricky_doubles[static_cast<std::size_t>(i) % 6];
    o.delay_sum = 0.1 + 0.2;
    o.delay_count = 3;
    o.mean_delay = o.delay_sum / 3.0;
    return o;
}

TEST(ObservationExports, TheCsvFilesReadBackBitForBit) {
    const Observation o = tricky_observation();
    ASSERT_NE(o.source_depth, std::round(o.source_depth)) << "the delay edges need a fraction";

    const auto profile =
        rows_of(written([&](std::FILE* f) { return write_line_profile_csv(f, o); }));
    ASSERT_EQ(profile.size(), static_cast<std::size_t>(histogram_slots));
    for (const auto& row : profile) {
        const int bin = std::atoi(row.at(0).c_str());
        const double velocity = velocity_centre(bin, o.params.velocity_span);
        const float weight = o.line_profile[static_cast<std::size_t>(bin)];
        EXPECT_EQ(bits_of(std::strtod(row.at(1).c_str(), nullptr)), bits_of(velocity)) << row[1];
        EXPECT_EQ(bits_of(std::strtof(row.at(2).c_str(), nullptr)), bits_of(weight)) << row[2];
        // Read as a double and then stored as a float, as most readers do, it is the same float.
        EXPECT_EQ(bits_of(static_cast<float>(std::strtod(row[2].c_str(), nullptr))),
                  bits_of(weight))
            << row[2];
    }

    const auto delays = rows_of(written([&](std::FILE* f) { return write_delay_hist_csv(f, o); }));
    ASSERT_EQ(delays.size(), static_cast<std::size_t>(histogram_slots));
    for (const auto& row : delays) {
        const int bin = std::atoi(row.at(0).c_str());
        // The bin's centre: bin b covers [b - 1, b) past the source's depth.
        EXPECT_EQ(bits_of(std::strtod(row.at(1).c_str(), nullptr)),
                  bits_of((bin - 1) + static_cast<double>(o.source_depth) + 0.5))
            << row[1];
        EXPECT_EQ(bits_of(std::strtod(row.at(2).c_str(), nullptr)),
                  bits_of(o.delay_hist[static_cast<std::size_t>(bin)]))
            << row[2];
    }

    const auto map = rows_of(written([&](std::FILE* f) { return write_velocity_delay_csv(f, o); }));
    ASSERT_EQ(map.size(), 7u * 9u);  // the rectangle around the 60 cells set
    for (const auto& row : map) {
        const int v = std::atoi(row.at(0).c_str());
        const int d = std::atoi(row.at(1).c_str());
        EXPECT_EQ(bits_of(std::strtod(row.at(2).c_str(), nullptr)),
                  bits_of(velocity_centre(v, o.params.velocity_span)))
            << row[2];
        EXPECT_EQ(bits_of(std::strtod(row.at(3).c_str(), nullptr)),
                  bits_of((d - 1) + static_cast<double>(o.source_depth) + 0.5))
            << row[3];
        EXPECT_EQ(bits_of(std::strtod(row.at(4).c_str(), nullptr)), bits_of(o.map_cell(d, v)))
            << row[4];
    }
}

// The plot script reads the map's cells raw from echo.fits: where the file's header ends, the
// cells big-endian, a row of profile bins for each delay bin, at the coordinates of the CSV.
TEST(ObservationExports, ThePlotScriptFindsTheMapsCellsInTheFitsFile) {
    const Observation o = tricky_observation();
    RunRecord run;
    run.steps = 3;
    run.observation = o.params;
    const EchoProducts echo = echo_products(o);
    FitsMapPlace place;
    const std::string fits =
        written([&](std::FILE* f) { return write_echo_fits(f, run, o, echo, &place).empty(); });
    ASSERT_TRUE(place.extent.has_value());
    EXPECT_EQ(place.extent->first_profile_bin, 400);
    EXPECT_EQ(place.extent->first_delay_bin, 100);

    // The primary header: 80-byte cards up to END, then blank to a whole block of 2880.
    std::size_t end = 0;
    while (end < fits.size() && fits.compare(end, 3, "END") != 0)
        end += 80;
    ASSERT_LT(end, fits.size());
    EXPECT_EQ(place.data_start, static_cast<long long>((end / 2880 + 1) * 2880));
    const int width = 9, height = 7;  // the rectangle around the 60 cells set
    ASSERT_GE(fits.size(), static_cast<std::size_t>(place.data_start) + 8u * width * height);
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            std::uint64_t bits = 0;
            for (int k = 0; k < 8; ++k) {
                const auto at = static_cast<std::size_t>(place.data_start) +
                                8u * static_cast<std::size_t>(j * width + i) +
                                static_cast<std::size_t>(k);
                bits = bits << 8 | static_cast<unsigned char>(fits[at]);
            }
            EXPECT_EQ(bits, bits_of(o.map_cell(100 + j, 400 + i))) << i << ", " << j;
        }
    }

    const std::string script = gnuplot_script(run, o, echo, PlotRanges{}, place);
    char origin[100];
    std::snprintf(origin, sizeof origin, "origin=(%.17g,%.17g)", velocity_centre(400, 3333.3f),
                  99 + static_cast<double>(o.source_depth) + 0.5);
    char step[40];
    std::snprintf(step, sizeof step, "dx=%.17g dy=1 ", 3333.3f / 1000.0);
    const std::string reads =
        "plot \"echo.fits\" binary array=(9,7) skip=" + std::to_string(place.data_start) +
        " format=\"%float64\" endian=big " + step + origin;
    EXPECT_NE(script.find(reads), std::string::npos) << reads << "\n" << script;
}

TEST(ObservationExports, TheSummaryReadsBackBitForBit) {
    const Observation o = tricky_observation();
    RunRecord run;
    run.steps = 3;
    run.seed = 7;
    run.params.drift_rate = std::nextafter(0.01f, 1.0f);
    run.params.softening = 1.0f / 3.0f;
    run.observation = o.params;
    const EchoProducts echo = echo_products(o);
    const auto summary = nlohmann::json::parse(
        written([&](std::FILE* f) { return write_summary_json(f, run, o, echo); }));

    for (const auto& field : parameter_fields()) {
        if (field.real == nullptr) continue;
        const auto value = summary.at("parameters").at(std::string(field.name)).get<double>();
        EXPECT_EQ(bits_of(static_cast<float>(value)), bits_of(run.params.*(field.real)))
            << field.name;
    }
    for (const auto& field : observation_fields()) {
        const auto value = summary.at("parameters").at(std::string(field.name)).get<double>();
        EXPECT_EQ(bits_of(static_cast<float>(value)), bits_of(o.params.*(field.real)))
            << field.name;
    }
    EXPECT_EQ(bits_of(static_cast<float>(summary.at("source_depth").get<double>())),
              bits_of(o.source_depth));
    EXPECT_EQ(bits_of(summary.at("delay_sum").get<double>()), bits_of(o.delay_sum));
    EXPECT_EQ(bits_of(summary.at("mean_delay").get<double>()), bits_of(o.mean_delay));
    // The profile's largest value, the largest float, first fills bin 4 (bin 0 never counts).
    EXPECT_EQ(summary.at("line_profile_peak").at("bin").get<int>(), 4);
    EXPECT_EQ(bits_of(summary.at("line_profile_peak").at("weight").get<double>()),
              bits_of(static_cast<double>(std::numeric_limits<float>::max())));
    EXPECT_EQ(bits_of(summary.at("line_profile_peak").at("velocity").get<double>()),
              bits_of(velocity_centre(4, o.params.velocity_span)));
}

}  // namespace
}  // namespace discsim
