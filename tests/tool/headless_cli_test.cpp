// discsim-headless as a user runs it: its files, its errors and its exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <png.h>

#include "support/files.h"
#include "support/refusals.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;

using discsim::testing::be32;
using discsim::testing::changed;
using discsim::testing::expect_refused;
using discsim::testing::lines_of;
using discsim::testing::read_file;
using discsim::testing::Refusal;
using discsim::testing::RunOptions;
using discsim::testing::RunResult;
using discsim::testing::snapshot;
using discsim::testing::Snapshot;
using discsim::testing::words;

// Splits one CSV line at each comma with getline, with no quoting. An empty field between commas
// is kept, so "a,,b" gives {"a", "", "b"}. A trailing empty field is dropped, so "a," gives only
// {"a"}, and an empty line gives no fields at all.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');)
        fields.push_back(field);
    return fields;
}

// A decoded 8-bit RGB PNG.
struct Picture {
    // Both stay 0 when the file cannot be decoded, so a test that asserts the size also catches an
    // unreadable PNG.
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // Precondition: x < width and y < height, since nothing checks the index. Each pixel takes
    // three bytes, row by row, so (2, 1) in a 1280-wide picture starts at byte (1 * 1280 + 2) * 3
    // = 3846.
    std::uint32_t pixel(unsigned x, unsigned y) const {
        const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
        // The three bytes are packed as 0xRRGGBB, so a pure red pixel (255, 0, 0) compares equal
        // to 0xFF0000.
        return static_cast<std::uint32_t>(rgb[at]) << 16 | rgb[at + 1] << 8 | rgb[at + 2];
    }
};

// Decodes with libpng's simplified API, which converts any PNG it reads to the format asked for.
// Here that is 8-bit RGB, so the colour comparisons in the tests do not depend on how the file was
// stored.
Picture read_png(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Picture p;
    // A file that cannot be opened or is not a PNG gives an empty Picture rather than an error.
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return p;
    image.format = PNG_FORMAT_RGB;
    // PNG_IMAGE_SIZE gives the whole buffer for the format set on the line above, which is why the
    // format must be set before this resize.
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks libpng for tightly packed rows, which pixel() assumes. On a failed
    // decode the partly filled buffer is thrown away.
    if (png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr) == 0) return Picture{};
    p.width = image.width;
    p.height = image.height;
    return p;
}

// Each test gets a folder of its own from fresh_test_folder, and TearDown removes it with
// everything the runs left in it.
class HeadlessTool : public ::testing::Test {
  protected:
    void SetUp() override { dir = discsim::testing::fresh_test_folder("discsim-cli"); }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the tool in the test's folder; `line`'s words are its arguments.
    RunResult run(const std::string& line, RunOptions options = {}) {
        // Splits the line into words and forwards them to the vector overload.
        return run(words(line), std::move(options));
    }
    RunResult run(const std::vector<std::string>& args, RunOptions options = {}) {
        // The run's folder is always the test's own folder, whatever the caller put in
        // options.folder.
        options.folder = dir;
        return discsim::testing::run_tool(args, options);
    }

    fs::path dir;
};

TEST_F(HeadlessTool, SameSeedSameStateOtherSeedOtherState) {
    // Seed 1 is run twice to check determinism, and seed 2 once to check that the seed matters.
    // Zero steps keeps each state at its initial population.
    ASSERT_EQ(run("--seed 1 --steps 0 --state a.csv").status, 0);
    ASSERT_EQ(run("--seed 1 --steps 0 --state b.csv").status, 0);
    ASSERT_EQ(run("--seed 2 --steps 0 --state c.csv").status, 0);
    const std::string a = read_file(dir / "a.csv");
    EXPECT_EQ(a, read_file(dir / "b.csv"));
    EXPECT_NE(a, read_file(dir / "c.csv"));
    EXPECT_EQ(
        a.substr(0, a.find('\n')),
        "index,radius,phase,angular_speed,sin_incl,cos_incl,sin_node,cos_node,screen_x,screen_y,"
        "source_dist");
    // With every line ending in a newline, 10,001 newlines means the header plus 10,000 particle
    // rows.
    EXPECT_EQ(std::count(a.begin(), a.end(), '\n'), 10001);
}

TEST_F(HeadlessTool, WritesAFramePng) {
    ASSERT_EQ(run("--seed 3 --steps 20 --frame f.png").status, 0);
    const std::string png = read_file(dir / "f.png");
    ASSERT_GT(png.size(), 24u);
    // A PNG file starts with one non-text byte followed by the letters "PNG", so bytes 1 to 3 are
    // compared.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // IHDR: width 1280, height 768, 8-bit RGB.
    EXPECT_EQ(be32(png, 16), 1280u);
    EXPECT_EQ(be32(png, 20), 768u);
    // Byte 24 is the bit depth and byte 25 the colour type, where 2 means truecolour RGB without
    // alpha.
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 2);
}

TEST_F(HeadlessTool, SetChangesTheModel) {
    ASSERT_EQ(run("--seed 4 --steps 0 --state shipped.csv").status, 0);
    // Both settings are given in one run, so --set may be repeated. Only a difference from the
    // default state is checked, not its size.
    ASSERT_EQ(run("--seed 4 --steps 0 --state edited.csv --set r_min=10 --set kepler_k=1e1").status,
              0);
    EXPECT_NE(read_file(dir / "shipped.csv"), read_file(dir / "edited.csv"));
}

TEST_F(HeadlessTool, BadOptionsSeedsAndStepsAreRefused) {
    // Each row pairs its extra arguments with text its refusal must mention. The largest seed is
    // 4294967295 (2^32 - 1), so 4294967296 is just past it. A sign, a fraction or trailing letters
    // make a value refused rather than partly read.
    expect_refused(dir, {"--state", "out.csv"},
                   {
                       {{"--bogus"}, "--bogus"},
                       {{"--observe", "-o"}, "not expected: -o"},  // an optional folder
                       {{"--steps"}, "--steps"},
                       {{"--steps", "5x"}, "--steps"},
                       {{"--steps", "-1"}, "--steps"},
                       {{"--steps", "2.5"}, "--steps"},
                       {{"--steps", "ten"}, "--steps"},
                       {{"--seed", "12abc"}, "--seed"},
                       {{"--seed", "4294967296"}, "--seed"},
                       {{"--seed", "-3"}, "--seed"},
                       {{"--seed", "x"}, "--seed"},
                   });
}

TEST_F(HeadlessTool, BadSettingsAreRefused) {
    // Ten billion steps would take days: a setting found bad only after the run would hang here.
    expect_refused(dir, {"--steps", "10000000000", "--state", "out.csv"},
                   {
                       {{"--set"}, "--set"},
                       {{"--set", "nosuch=1"}, "nosuch"},
                       {{"--set", "bogus=1", "--observe", "out"}, "noise_amplitude"},  // listed
                       {{"--set", "r_min"}, "NAME=VALUE"},
                       {{"--set", "r_min=abc"}, "r_min"},
                       {{"--set", "r_min=nan"}, "finite"},
                       {{"--set", "r_min=inf"}, "finite"},
                       {{"--set", "r_min=1e99"}, "too large for single precision"},
                       {{"--set", "kepler_k=1e39"}, "too large for single precision"},
                       {{"--set", "r_min=1e-46"}, "too small for single precision"},
                       {{"--set", "r_min=-1e-50"}, "too small for single precision"},
                       {{"--set", "r_min=75x"}, "r_min"},
                       {{"--set", "r_min=75 "}, "r_min"},
                       {{"--set", "r_min=0x4B"}, "r_min"},
                       {{"--set", "r_min=1\n2"}, "r_min"},
                       {{"--set", "drift_rate="}, "drift_rate"},
                       {{"--set", "centre_x=1.5"}, "centre_x"},
                       {{"--set", "centre_x=640px"}, "centre_x"},
                       {{"--set", "centre_x=12abc"}, "not a whole number"},
                       {{"--set", "centre_x=2147483648"}, "out of range"},
                       {{"--set", "centre_y=-2147483649"}, "out of range"},
                       // Values that would fill the state with NaN from the first step on.
                       {{"--set", "kepler_k=0"}, "kepler_k must be above 0"},
                       {{"--set", "r_min=-5"}, "r_min must not be negative"},
                       {{"--set", "r_min=400"}, "r_min must not exceed r_max"},
                       {{"--set", "r_min=0"}, "angular speed at r_min"},
                       {{"--set", "softening=1e20"}, "not finite"},
                   });
}

TEST_F(HeadlessTool, BadPathsAreRefused) {
    { std::ofstream(dir / "s.csv") << "old"; }
    { std::ofstream(dir / "plain_file") << "x"; }
    // The two files made above must survive every row. A name starting with a dash is shown as
    // ./-f.png, and an --observe that names a plain file, or a folder below one, cannot be used as
    // a folder.
    expect_refused(
        dir, {"--steps", "10000000000"},
        {
            {{"--frame", "no/such/dir/f.png"}, "no/such/dir/f.png"},
            {{"--frame", "a\nb/f.png"}, "a\\nb/f.png"},  // the break shown escaped
            {{"--state", ""}, "--state needs a file name"},
            {{"--frame", ""}, "--frame needs a file name"},
            {{"--state", "--frame"}, "looks like an option"},
            {{"--state", "s.csv", "--frame", "-f.png"}, "./-f.png"},
            {{"--observe", "-"}, "--observe needs a folder name"},
            {{"--observe", ""}, "--observe"},
            {{"--observe", (dir / "plain_file").string()}, "plain_file"},
            {{"--observe", (dir / "plain_file" / "below").string()}, "cannot create folder"},
            {{"--observe", "out", "--frame", "missing/f.png"}, "missing"},
            {{"--observe", (dir / "out").string(), "--frame", (dir / "missing" / "f.png").string()},
             "missing"},
        });
}

TEST_F(HeadlessTool, AnUnwritableOutputLeavesNoOtherOutput) {
    // In each row one of the two outputs can be written and the other cannot. Both rows must be
    // refused, with nothing written for either output.
    expect_refused(dir, {"--steps", "1"},
                   {
                       {words("--state s.csv --frame missing/f.png"), "missing/"},
                       {words("--state missing/s.csv --frame f.png"), "missing/"},
                   });
}

TEST_F(HeadlessTool, BenchComparesThePlainAndTheFastStep) {
    // A short bench is enough to check the report's lines and that the fast step matches the plain
    // one. No --observe is given, so "observed:" must not appear.
    const RunResult r = run("--bench --bench-seconds 0.2 --seed 6 --set drift_rate=0.01");
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* line : {"plain:", "fast (", "steps/s", "ns per particle-step",
                             "fast / plain:", "identical:     yes"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
    }
    EXPECT_EQ(r.out.find("observed:"), std::string::npos) << r.out;
    std::vector<Refusal> refusals;
    // --bench refuses every option that would write a file. --bench-seconds is refused without
    // --bench, and so is any count of seconds that is zero, negative, carries a unit or is NaN.
    for (const char* args : {"--bench --steps 5", "--bench --frame f.png", "--bench --state s.csv",
                             "--bench --observe obs", "--bench-seconds 1",
                             "--bench --bench-seconds 0", "--bench --bench-seconds -1",
                             "--bench --bench-seconds 1s", "--bench --bench-seconds nan"}) {
        refusals.push_back({words(args), "--bench"});
    }
    expect_refused(dir, {}, refusals);
}

// The path the processor's flags allow at its widest, worked out from /proc/cpuinfo: "avx512"
// (AVX-512F), "avx2" (AVX2 with FMA), else "sse2", which every x86-64 has; "plain" without the
// vector paths.
std::string widest_path_of_this_processor() {
#if defined(DISCSIM_X86_KERNELS)
    // With no readable /proc/cpuinfo, or no flags line in it, the flag set stays empty and the
    // answer is "sse2".
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::set<std::string> flags;
    for (std::string line; std::getline(cpuinfo, line);) {
        // rfind at position 0 tests whether the line starts with "flags". Only the first such line
        // is read, and the break below ends the loop.
        if (line.rfind("flags", 0) != 0) continue;
        // The flags are the whitespace-separated words after the first colon.
        std::istringstream in(line.substr(line.find(':') + 1));
        for (std::string flag; in >> flag;)
            flags.insert(flag);
        break;
    }
    // "avx2" needs both the avx2 and the fma flag. The avx512f test comes after it, so a processor
    // listing avx512f without those two still gets "sse2".
    if (flags.count("avx2") == 0 || flags.count("fma") == 0) return "sse2";
    return flags.count("avx512f") != 0 ? "avx512" : "avx2";
#else
    return "plain";
#endif
}

TEST_F(HeadlessTool, BenchNamesThePathItRan) {
    // The label must be the same with --observe and without it.
    for (const char* observe : {"", " --observe"}) {
        const RunResult r = run(std::string("--bench --bench-seconds 0.1 --seed 2") + observe);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string label = "fast (" + widest_path_of_this_processor() + "):";
        // The leading newline requires the label to start a line of the report.
        EXPECT_NE(r.out.find("\n" + label), std::string::npos) << label << " in\n" << r.out;
    }
}

TEST_F(HeadlessTool, BenchRunsEveryPathThisProcessorRunsAndEachGivesThePlainResults) {
    // Every path up to the widest, each named and each identical, observed and not, on a disc
    // with respawns, noise and a ring of shared bins; those beyond the widest are refused.
    const std::vector<std::string> order = {"plain", "sse2", "avx2", "avx512"};
    const std::string widest = widest_path_of_this_processor();
    std::vector<Refusal> refusals;
    // Set only after a path has run, so the widest path still runs and each one after it is
    // refused. With a widest of "avx2", plain, sse2 and avx2 each run three times and avx512 is
    // refused. A build without x86 kernels runs only plain.
    bool past_widest = false;
    for (const std::string& path : order) {
        if (past_widest) {
            refusals.push_back({{"--bench-path", path}, "--bench-path"});
            continue;
        }
        past_widest = path == widest;
        // Each path runs bare, then observed with noise, then observed with a ring at r_min=300
        // seen at a 90-degree polar angle.
        for (const char* extra : {"", " --observe --set noise_amplitude=20",
                                  " --observe --set r_min=300 --set polar_angle_deg=90"}) {
            const RunResult r = run("--bench --bench-seconds 0.05 --seed 3 --set "
                                    "respawn_spread=0.3 --bench-path " +
                                    path + extra);
            ASSERT_EQ(r.status, 0) << path << extra << ": " << r.err;
            // The report must name the very path asked for, not just any fast path.
            EXPECT_NE(r.out.find("\nfast (" + path + "):"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("identical:     yes"), std::string::npos) << path << extra;
        }
    }
    // Names are matched exactly: an empty name, another letter case or an unknown width is refused
    // like a path beyond the widest.
    for (const char* junk : {"", "AVX2", "avx1024", "widest"})
        refusals.push_back({{"--bench-path", junk}, "--bench-path"});
    expect_refused(dir, {"--bench"}, refusals);
    // --bench-path is refused on its own, since it needs --bench.
    expect_refused(dir, {}, {{{"--bench-path", "sse2"}, "--bench"}});
}

TEST_F(HeadlessTool, BenchWithObserveComparesThePlainAndTheFastObservedStep) {
    const RunResult r =
        run("--bench --observe --seed 7 --set respawn_spread=0.3 --set noise_amplitude=20");
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* line : {"observed:      yes", "plain:", "fast (", "identical:     yes"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
    }
    // The bench runs without any output option, so the folder must stay empty.
    EXPECT_TRUE(fs::is_empty(dir)) << "--bench --observe writes no files";
    // An observer's parameter still needs the observer, and its values the run's one check.
    expect_refused(dir, {"--bench"},
                   {{{"--set", "noise_amplitude=20"}, "noise_amplitude"},
                    {{"--observe", "--set", "velocity_span=0"}, "velocity_span"},
                    {{"--observe", "--set", "illum_exponent=11"}, "illum_exponent"}});
}

// The radius and angular speed of a seed's first particle stay the same for every step count; only
// the phase changes. Seeds from 0 to 4294967295 cover both ends of the range.
TEST_F(HeadlessTool, TheStateHoldsTheSeedsPopulationAfterExactlyTheStepsAsked) {
    // Worked out by hand from each seed's first words (radius u1 * 225 + 75, phase
    // u2 * 6.283185308, angular speed 30 / r^1.5) and, for the steps, the phase plus the speed
    // once per step. Seeds from 2^31 up are seeds of their own.
    struct Case {
        const char* args;
        const char* radius;
        const char* phase;
        const char* angular_speed;
    };
    const Case cases[] = {
        {"--seed 5489 --steps 0", "258.312836", "0.851227105", "0.00722607179"},
        {"--seed 5489 --steps 1", "258.312836", "0.858453155", "0.00722607179"},
        {"--seed 5489 --steps 3", "258.312836", "0.872905254", "0.00722607179"},
        {"--seed 4294967295 --steps 0", "96.9672089", "0.701245368", "0.0314183906"},
        {"--seed 4294967295 --steps 2", "96.9672089", "0.764082134", "0.0314183906"},
        {"--seed 2147483649 --steps 0", "289.744171", "2.52711058", "0.00608273922"},
        {"--seed 1 --steps 0", "168.829956", "6.26549673", "0.0136756189"},
        {"--seed 0 --steps 0", "198.483032", "3.7249527", "0.01072843"},  // 0 is a seed too
    };
    for (const Case& c : cases) {
        // Each case writes the same s.csv, so every check reads that case's own run.
        ASSERT_EQ(run(std::string(c.args) + " --state s.csv").status, 0) << c.args;
        const auto lines = lines_of(read_file(dir / "s.csv"));
        ASSERT_EQ(lines.size(), 10001u) << c.args;
        // lines[0] is the header, so lines[1] is the first particle, whose index field is "1".
        const auto first = fields_of(lines[1]);
        ASSERT_EQ(first.size(), 11u) << lines[1];
        EXPECT_EQ(first[0], "1");
        EXPECT_EQ(first[1], c.radius) << c.args;
        EXPECT_EQ(first[2], c.phase) << c.args;
        EXPECT_EQ(first[3], c.angular_speed) << c.args;
    }
}

// Each value must print as "%.9g" of the float it parses to, so a value written with extra digits,
// trailing zeros or fewer digits fails.
TEST_F(HeadlessTool, EveryStateValueIsWrittenWithTheDigitsToReadBackToItsFloat) {
    // Nine significant digits tell every float apart: read back to a float and written again
    // with nine digits, each value gives its own text. Eight digits lose that for most values.
    ASSERT_EQ(run("--seed 8 --steps 50 --state s.csv").status, 0);
    const auto lines = lines_of(read_file(dir / "s.csv"));
    ASSERT_EQ(lines.size(), 10001u);
    int values = 0;
    int long_values = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = fields_of(lines[i]);
        ASSERT_EQ(fields.size(), 11u) << lines[i];
        EXPECT_EQ(fields[0], std::to_string(i));
        for (std::size_t f = 1; f < fields.size(); ++f) {
            char* end = nullptr;
            // The whole field must parse, so end must stop at its final character.
            const float v = std::strtof(fields[f].c_str(), &end);
            ASSERT_EQ(*end, '\0') << fields[f];
            char again[32];
            std::snprintf(again, sizeof again, "%.9g", static_cast<double>(v));
            ASSERT_EQ(fields[f], again) << "line " << i << ", field " << f;
            ++values;
            // A value counts as long when it has a nonzero digit and at least ten characters, such
            // as "258.312836": nine digits and the point.
            if (fields[f].find_first_of("123456789") != std::string::npos &&
                fields[f].size() >= 10) {
                ++long_values;
            }
        }
    }
    // 10,000 rows times 10 value fields gives 100,000 values.
    EXPECT_EQ(values, 100000);
    EXPECT_GT(long_values, 50000);  // most values need all nine digits
}

TEST_F(HeadlessTool, TheFrameShowsTheMarkersAndTheParticlesInTheirColours) {
    ASSERT_EQ(run("--seed 3 --steps 20 --frame f.png").status, 0);
    const Picture p = read_png(dir / "f.png");
    ASSERT_EQ(p.width, 1280u);
    ASSERT_EQ(p.height, 768u);
    // The centre marker's top-left pixel at (640, 768 - 384), white; the source marker 70 to
    // its left, cyan; both drawn after the particles, so nothing covers them.
    for (const auto& [x, y] : {std::pair{640u, 384u}, {641u, 384u}, {640u, 385u}, {641u, 385u}})
        EXPECT_EQ(p.pixel(x, y), 0xFFFFFFu) << x << "," << y;
    for (const auto& [x, y] : {std::pair{570u, 384u}, {571u, 384u}, {570u, 385u}, {571u, 385u}})
        EXPECT_EQ(p.pixel(x, y), 0x00FFFFu) << x << "," << y;
    // Every other pixel is black, a red particle or a white (lit) one, and there are many of
    // each.
    int red = 0;
    int white = 0;
    int other = 0;
    for (unsigned y = 0; y < p.height; ++y) {
        for (unsigned x = 0; x < p.width; ++x) {
            // Black and cyan are left uncounted, and any colour besides black, red, white and cyan
            // counts as other.
            const std::uint32_t c = p.pixel(x, y);
            if (c == 0xFF0000u) {
                ++red;
            } else if (c == 0xFFFFFFu) {
                ++white;
            } else if (c != 0 && c != 0x00FFFFu) {
                ++other;
            }
        }
    }
    EXPECT_GT(red, 5000);
    EXPECT_GT(white, 10);
    // One pixel of another colour fails the test, so every particle is drawn in one of the two
    // flat colours.
    EXPECT_EQ(other, 0);
}

TEST_F(HeadlessTool, AFailingRunKeepsTheFilesItWouldHaveReplaced) {
    { std::ofstream(dir / "s.csv") << "the old state\n"; }
    { std::ofstream(dir / "f.png") << "the old picture\n"; }
    // Every row adds --frame f.png to a run that also writes s.csv. Whether the failure is a
    // missing folder, a plain file given to --observe or a bad setting, both old files must keep
    // their text.
    expect_refused(dir, words("--steps 1 --state s.csv"),
                   {
                       {words("--frame missing/f.png"), "missing/f.png"},
                       {words("--frame f.png --observe s.csv"), "s.csv"},
                       {words("--frame f.png --set r_min=x"), "r_min"},
                   });
}

TEST_F(HeadlessTool, HelpListsTheOptions) {
    const RunResult r = run("--help");
    EXPECT_EQ(r.status, 0);
    // Only the options' names are looked for, not their descriptions.
    for (const char* option :
         {"--seed", "--steps", "--state", "--frame", "--set", "--bench", "--bench-seconds"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

}  // namespace

namespace {

// The header line of --state, which every written state file starts with.
constexpr const char* state_header = "index,radius,phase,angular_speed,";

// Each case makes something at the path, runs --state on it, then checks the status, the result
// and which entries of the folder changed.
TEST_F(HeadlessTool, EachKindOfOutputPathIsWrittenAsItShouldBe) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;  // makes what the path names
        const char* path;                              // given to --state
        int status;
        // Compared with changed(): "" means no entry of the folder may differ, and a name means
        // only that entry may.
        const char* changes;  // the entries the run may add, alter or remove
        std::function<void(const fs::path&, const RunResult&)> check;
    };
    const auto holds_state = [](const std::string& text) {
        // rfind at position 0 tests whether the text starts with the header.
        return text.rfind(state_header, 0) == 0;
    };
    const Case cases[] = {
        {"new file", [](const fs::path&) {}, "s.csv", 0, "s.csv",
         [&](const fs::path& d, const RunResult&) {
             EXPECT_TRUE(holds_state(read_file(d / "s.csv")));
         }},
        {"existing file keeps its permissions",
         [](const fs::path& d) {
             std::ofstream(d / "s.csv") << "old";
             // The permissions of the old file must carry over to the file that replaces it.
             fs::permissions(d / "s.csv", fs::perms(0640));
         },
         "s.csv", 0, "s.csv",
         [&](const fs::path& d, const RunResult&) {
             EXPECT_TRUE(holds_state(read_file(d / "s.csv")));
             EXPECT_EQ(fs::status(d / "s.csv").permissions(), fs::perms(0640));
         }},
        {"symlink: its target is replaced",
         [](const fs::path& d) {
             fs::create_directory(d / "real");
             std::ofstream(d / "real" / "t.csv") << "old";
             // The link must stay a link while the file it points at gets the state.
             fs::create_symlink("real/t.csv", d / "link.csv");
         },
         "link.csv", 0, "real/t.csv",
         [&](const fs::path& d, const RunResult&) {
             EXPECT_TRUE(fs::is_symlink(d / "link.csv"));
             EXPECT_TRUE(holds_state(read_file(d / "real" / "t.csv")));
         }},
        {"dangling symlink: its target is created",
         [](const fs::path& d) {
             fs::create_directory(d / "real");
             fs::create_symlink("real/t.csv", d / "link.csv");
         },
         "link.csv", 0, "real/t.csv",
         [&](const fs::path& d, const RunResult&) {
             EXPECT_TRUE(holds_state(read_file(d / "real" / "t.csv")));
         }},
        {"standard output", [](const fs::path&) {}, "-", 0, "",
         [&](const fs::path&, const RunResult& r) { EXPECT_TRUE(holds_state(r.out)); }},
        // As /dev/stdout, but a link of the test's own: a faulty run replaces no file of the
        // machine's.
        {"a link to /proc/self/fd/1: the file standard output goes to",
         [](const fs::path& d) { fs::create_symlink("/proc/self/fd/1", d / "stdout"); }, "stdout",
         0, "",
         [&](const fs::path& d, const RunResult& r) {
             EXPECT_TRUE(holds_state(r.out));
             // The link must still be a link afterwards, not a file that replaced it.
             EXPECT_TRUE(fs::is_symlink(d / "stdout"));
         }},
        {"FIFO: written straight through",
         [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0); }, "pipe", 0,
         "",
         [&](const fs::path& d, const RunResult&) {
             EXPECT_TRUE(holds_state(read_file(d / "from_pipe.txt")));
         }},
        // A full device of the test's own; where none can be made the run writes an ordinary
        // file and this case says so.
        {"full device: the failure is reported",
         [](const fs::path& d) {
             // When no device can be made, a marker file is left instead, so the check fails
             // plainly instead of passing on an ordinary file.
             if (!discsim::testing::make_character_device(d / "full", 1, 7))
                 std::ofstream(d / "no_device");
         },
         "full", 2, "",
         [&](const fs::path& d, const RunResult& r) {
             ASSERT_FALSE(fs::exists(d / "no_device")) << "cannot make a device here";
             EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
             EXPECT_TRUE(fs::is_character_file(d / "full"));
         }},
        {"folder", [](const fs::path& d) { fs::create_directory(d / "sub"); }, "sub", 2, "",
         [&](const fs::path&, const RunResult& r) {
             EXPECT_NE(r.err.find("folder"), std::string::npos) << r.err;
         }},
        {"name ending in a slash", [](const fs::path&) {}, "new/", 2, "",
         [&](const fs::path&, const RunResult& r) {
             EXPECT_NE(r.err.find("folder"), std::string::npos) << r.err;
         }},
        {"missing folder", [](const fs::path&) {}, "no/such/s.csv", 2, "",
         [&](const fs::path&, const RunResult& r) {
             EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
         }},
        {"socket",
         [](const fs::path& d) {
             // std::filesystem cannot create a socket, so python3 binds a Unix socket at the path.
             ASSERT_EQ(
                 discsim::testing::run_program(
                     "/usr/bin/python3",
                     {"-c", "import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])",
                      (d / "sock").string()})
                     .status,
                 0);
         },
         "sock", 2, "",
         [&](const fs::path&, const RunResult& r) {
             EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an emptied folder holding only the bystander, whose text must come
        // through unchanged.
        fs::remove_all(dir);
        fs::create_directories(dir);
        { std::ofstream(dir / "bystander.csv") << "keep me"; }
        c.prepare(dir);
        const Snapshot before = snapshot(dir);
        // A FIFO needs a reader; the reader's copy is left out of the comparison.
        std::thread reader;
        // Opening a FIFO for writing blocks until a reader opens it, so the reader thread starts
        // before the run and copies the pipe's text into a file for the check.
        if (std::string(c.path) == "pipe") {
            reader = std::thread([this] {
                const std::string text = read_file(dir / "pipe");
                std::ofstream(dir / "from_pipe.txt") << text;
            });
        }
        // Ten billion steps would take days: a path found bad only after the run would hang here.
        // (A full device is found full only when written to.)
        const bool before_run = c.status != 0 && std::string(c.path) != "full";
        const std::string steps = before_run ? "10000000000" : "0";
        const RunResult r = run({"--seed", "1", "--steps", steps, "--state", c.path});
        // Joined only after the run has closed its end of the pipe, which ends the reader's read.
        if (reader.joinable()) reader.join();
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status != 0) {
            // A failure must be reported on exactly one line of standard error.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
        c.check(dir, r);
        // The reader's copy is removed before the comparison, so it is not counted as a change.
        fs::remove(dir / "from_pipe.txt");
        EXPECT_EQ(changed(before, snapshot(dir)), c.changes);
    }
}

TEST_F(HeadlessTool, TwoOutputsWithOneFileAreRefusedBeforeAnythingIsWritten) {
    fs::create_directory(dir / "sub");
    { std::ofstream(dir / "x") << "old x"; }
    // A hard link and a symbolic link give the same file two more names.
    fs::create_hard_link(dir / "x", dir / "hard");
    fs::create_symlink("x", dir / "soft");
    // Standard output goes to a file of the folder, which a run might be told to write too.
    { std::ofstream(dir / "stdout.txt"); }
    RunOptions options;
    // Standard output goes to stdout.txt, so "-" and "stdout.txt" name the same file.
    options.output_file = dir / "stdout.txt";
    std::vector<Refusal> refusals;
    // One file reached through two options must be refused, however its name is spelt: "./x",
    // "sub/../x", a link, a hard link, a file inside the observer's folder, or a folder passed to
    // both.
    for (const char* args : {
             "--state x --frame x",
             "--state x --frame ./x",
             "--state x --frame sub/../x",
             "--state new --frame new",
             "--state x --frame hard",
             "--state soft --frame x",
             "--state - --frame -",
             "--state - --frame stdout.txt",  // the file standard output goes to
             "--state od/summary.json --observe od",
             "--frame od --observe od",
             "--frame m.gif --movie ./m.gif",
             "--movie od/echo.fits.gif --observe od --state od/echo.fits.gif",
         }) {
        refusals.push_back({words(args), "both"});
    }
    // One file named by its absolute and by its relative name.
    refusals.push_back(
        {{"--state", (dir / "od" / "summary.json").string(), "--observe", "od"}, "both"});
    // Ten billion steps make any pair found only after the run hang instead of passing.
    expect_refused(dir, {"--steps", "10000000000"}, refusals, options);
}

TEST_F(HeadlessTool, APlantedSymlinkCannotRedirectTheWrite) {
    // Whatever names another user could guess beside the target, the run writes only the target.
    { std::ofstream(dir / "victim") << "precious"; }
    // Each planted name is a symbolic link to victim, so a write through any of them would change
    // victim's text.
    for (const std::string name : {"s.csv.tmp", "s.csv.tmp.1", ".s.csv", "s.csv~"})
        fs::create_symlink("victim", dir / name);
    const Snapshot before = snapshot(dir);
    ASSERT_EQ(run("--steps 0 --state s.csv").status, 0);
    // Only s.csv may change: none of the links may be replaced or removed.
    EXPECT_EQ(changed(before, snapshot(dir)), "s.csv");
    EXPECT_EQ(read_file(dir / "victim"), "precious");
}

TEST_F(HeadlessTool, AFailedWriteToStandardOutputFailsTheProgram) {
    // Standard output on a full device of the test's own, beside the folder the runs work in.
    const fs::path devices = dir.string() + "-devices";
    fs::create_directories(devices);
    if (!discsim::testing::make_character_device(devices / "full", 1, 7)) {
        fs::remove_all(devices);
        GTEST_SKIP() << "cannot make a device here";
    }
    RunOptions options;
    options.output_file = devices / "full";
    for (const char* args :
         {"--help", "--seed 1 --steps 0 --state -", "--seed 1 --steps 0 --frame -"}) {
        const RunResult r = run(args, options);
        // All three runs write to standard output, and each must fail with status 2 and a one-line
        // reason.
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos)
            << args << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
    }
    // Every run writes only to standard output, so any entry left in the run folder fails the
    // test.
    for (const auto& entry : fs::directory_iterator(dir))
        ADD_FAILURE() << "left " << entry.path();
    EXPECT_TRUE(fs::is_character_file(devices / "full"));
    fs::remove_all(devices);
}

TEST_F(HeadlessTool, AFailedWriteLeavesTheOldFilesAndNoTemporary) {
    { std::ofstream(dir / "s.csv") << "old state"; }
    { std::ofstream(dir / "f.png") << "old frame"; }
    const Snapshot before = snapshot(dir);
    // The state (1.2 MB) exceeds a file size limit of 256,000 bytes that the frame (20 KB) is
    // within: with the limit's signal ignored, the write fails with "File too large"; with it,
    // the signal ends the run. Either way neither old file is touched.
    for (const bool ignore : {true, false}) {
        RunOptions options;
        options.file_size_limit = 256000;
        options.ignore_file_size_signal = ignore;
        // Both files are asked for in one run, so a failure on the state must also leave the old
        // frame untouched.
        const RunResult r = run("--steps 0 --frame f.png --state s.csv", options);
        EXPECT_NE(r.status, 0) << ignore;
        if (ignore) {
            // Only with the signal ignored does the write's error reach the tool to be reported.
            EXPECT_NE(r.err.find("s.csv: File too large"), std::string::npos) << r.err;
        }
        EXPECT_EQ(changed(before, snapshot(dir)), "") << ignore;
    }
}

}  // namespace

namespace {

// The names --set takes: the model's parameters (twelve in single precision, two whole numbers)
// and the observer's, which need --observe.
const char* const real_parameters[] = {
    "view_tilt_deg", "polar_angle_deg", "source_distance", "source_azimuth_deg",
    "source_height", "r_min",           "r_max",           "softening",
    "drift_rate",    "expansion_rate",  "respawn_spread",  "kepler_k"};
// Whole numbers in the 32-bit signed range, refused with a fraction or past either end.
const char* const whole_parameters[] = {"centre_x", "centre_y"};
// Refused unless --observe is given, so their rows run with an observer folder.
const char* const observer_parameters[] = {"illum_exponent", "velocity_span", "velocity_scale",
                                           "noise_amplitude"};

// Every option's values at their edges, a table a family: empty, junk, and the values just past
// the last one accepted, each refused before anything runs.
TEST_F(HeadlessTool, EveryOptionRefusesEmptyJunkAndJustPastItsLimits) {
    // Ten billion steps would take days: a value found bad only after the run would hang here.
    expect_refused(dir, {"--state", "out.csv"},
                   {
                       {{"--seed", ""}, "--seed"},
                       {{"--seed", " 1"}, "--seed"},
                       {{"--seed", "+1"}, "--seed"},
                       {{"--seed", "1.0"}, "--seed"},
                       {{"--seed", "0x10"}, "--seed"},
                       {{"--seed", "-0"}, "--seed"},
                       {{"--seed", "4294967296"}, "--seed"},  // one past the largest seed
                       {{"--seed", "18446744073709551616"}, "--seed"},
                       {{"--steps", ""}, "--steps"},
                       {{"--steps", "+5"}, "--steps"},
                       {{"--steps", "1e3"}, "--steps"},
                       {{"--steps", "-0"}, "--steps"},
                       {{"--steps", "9223372036854775808"}, "--steps"},  // one past 2^63 - 1
                   });
    // --movie ends the base arguments, so each row starts with its file name. fps 121 is refused
    // for an mp4 and 51 for a GIF, so 120 and 50 are the last taken.
    expect_refused(dir, {"--steps", "10000000000", "--movie"},
                   {
                       {{"m.mp4", "--movie-every", ""}, "--movie-every"},
                       {{"m.mp4", "--movie-every", "-1"}, "--movie-every"},
                       {{"m.mp4", "--movie-every", "9223372036854775808"}, "--movie-every"},
                       {{"m.mp4", "--fps", ""}, "--fps"},
                       {{"m.mp4", "--fps", "-1"}, "--fps"},
                       {{"m.mp4", "--fps", "1.5"}, "--fps"},
                       {{"m.mp4", "--fps", "121"}, "--fps"},
                       {{"m.gif", "--fps", "51"}, "GIF"},
                   });
    // 86400 seconds is a day, so 86400.01 is just past it. 1e39 is too large for a float and 1e-46
    // too small.
    expect_refused(dir, {"--bench"},
                   {
                       {{"--bench-seconds", ""}, "--bench-seconds"},
                       {{"--bench-seconds", "86400.01"}, "--bench-seconds"},  // past a day
                       {{"--bench-seconds", "1e39"}, "--bench-seconds"},
                       {{"--bench-seconds", "-0"}, "--bench-seconds"},
                       {{"--bench-seconds", "1e-46"}, "--bench-seconds"},
                   });
}

TEST_F(HeadlessTool, EverySetNameRefusesEmptyJunkAndValuesNoFloatHolds) {
    std::vector<Refusal> refusals;
    // The refusal must name the parameter, whatever was wrong with its value.
    const auto refuse = [&](const std::string& name, const std::string& value) {
        refusals.push_back({{"--set", name + "=" + value}, name});
    };
    for (const char* name : real_parameters) {
        // 3.5e38 is above the largest float, 3.40282347e38. "1,5" uses a comma for the decimal
        // point.
        for (const char* value : {"", "x", "1e39", "-1e39", "nan", "inf", "3.5e38", "1e-46", "1,5"})
            refuse(name, value);
    }
    for (const char* name : whole_parameters) {
        for (const char* value : {"", "x", "1e39", "nan", "1.5", "2147483648", "-2147483649"})
            refuse(name, value);
    }
    expect_refused(dir, {"--steps", "10000000000", "--state", "out.csv"}, refusals);
    // The observer's values are refused in a second batch, since they need --observe in the base
    // arguments.
    refusals.clear();
    for (const char* name : observer_parameters) {
        for (const char* value : {"", "x", "1e39", "nan"})
            refuse(name, value);
    }
    // A line profile of no width, and exponents just past +-10.
    for (const auto& [name, value] : {std::pair{"velocity_span", "0"},
                                      {"velocity_span", "-0"},
                                      {"velocity_span", "1e-50"},
                                      {"illum_exponent", "10.000001"},
                                      {"illum_exponent", "-10.000001"}})
        refuse(name, value);
    expect_refused(dir, {"--steps", "10000000000", "--observe", "out"}, refusals);
}

TEST_F(HeadlessTool, TheLastValuesAcceptedRun) {
    // Each row's run: status 0 and not a word; the observed ones without gnuplot, which would
    // only add pictures.
    const std::vector<std::vector<std::string>> rows = {
        {"--seed", "0"},
        {"--seed", "4294967295"},
        {"--set", "r_max=3.40282347e+38"},      // the largest float
        {"--set", "r_min=300"},                 // a ring at r_max
        {"--set", "r_min=1e-20"},               // the fastest orbit still finite
        {"--set", "softening=1.40129846e-45"},  // the smallest
        {"--set", "kepler_k=1.40129846e-45"},
        {"--set", "centre_x=2147483647"},
        {"--set", "centre_y=-2147483648"},
        {"--observe", "o", "--set", "illum_exponent=10"},
        {"--observe", "o", "--set", "illum_exponent=-10"},
        {"--observe", "o", "--set", "velocity_span=-1.40129846e-45"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args = {"--steps", "0", "--state", "s.csv"};
        // A seed of 1 is added only when the row does not set the seed itself, so no run gets two
        // seeds.
        if (row[0] != "--seed") args.insert(args.end(), {"--seed", "1"});
        args.insert(args.end(), row.begin(), row.end());
        RunOptions options;
        // With PATH pointing nowhere, gnuplot cannot be found, and the observed runs write no
        // pictures.
        options.environment = {"PATH=/nonexistent"};
        const RunResult r = run(args, options);
        EXPECT_EQ(r.status, 0) << discsim::testing::shown(row) << ": " << r.err;
        // Observed rows may print on standard error, so only the others must leave it empty.
        if (row[0] != "--observe") {
            EXPECT_EQ(r.err, "") << discsim::testing::shown(row);
        }
    }
}

}  // namespace
