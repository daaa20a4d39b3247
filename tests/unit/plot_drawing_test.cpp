// Pictures checked while a stand-in for gnuplot draws them: each checked once the next has begun,
// and again if it changed after, so that only the pictures as they stand at the end count; the
// work beside the drawing done; the reset between two scripts that leaves each as if run alone.
#include "io/plot_drawing.h"

#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace discsim {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A small whole picture at path.
void write_png(const fs::path& path, unsigned char shade) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 40;
    image.height = 30;
    image.format = PNG_FORMAT_RGB;
    const std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image), shade);
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr), 0);
}

class PlotDrawing : public ::testing::Test {
  protected:
    void SetUp() override {
        // A folder of each test's own: ctest runs them side by side.
        folder = fs::path(::testing::TempDir()) /
                 (std::string("plot_drawing_") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        write_png(folder / "whole.png", 90);
    }
    void TearDown() override { fs::remove_all(folder); }

    // A stand-in for gnuplot: it runs each script it is told to load, with $part as it was
    // told last, and ends as the first that fails.
    std::string stand_in() {
        const fs::path path = folder / "stand-in";
        std::ofstream(path) << "#!/bin/sh\n"
                               "while IFS= read -r line; do\n"
                               "  case $line in\n"
                               "    'part = '*) export part=${line#part = };;\n"
                               "    'load \"'*) eval sh ${line#load } || exit;;\n"
                               "  esac\n"
                               "done\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }

    // Runs the shell script as gnuplot's script, drawing a.png, b.png and c.png in turn.
    std::string draw(const std::string& script, const std::function<void()>& meanwhile = {}) {
        std::ofstream(folder / "draw.sh") << script;
        const PlotScript s{"draw.sh", {"a.png", "b.png", "c.png"}, {}, 0};
        return draw_plots(stand_in(), folder.string(), {&s, 1}, "out", milliseconds(20000),
                          meanwhile);
    }

    fs::path folder;
};

TEST_F(PlotDrawing, OnlyThePicturesAsTheyStandAtTheEndCount) {
    // `cut X` leaves X cut short; `whole X` draws it whole. The pauses give the checks beside the
    // drawing time to look at a picture before it changes; without them, the outcome is the same.
    const std::string steps =
        "cut() { head -c 100 whole.png > $1; }\n"
        "whole() { cp whole.png $1; }\n";
    struct Case {
        const char* what;
        const char* script;
        const char* says;
    };
    const Case cases[] = {
        {"each whole", "whole a.png; whole b.png; whole c.png", ""},
        {"a cut short, then mended after b began",
         "cut a.png; whole b.png; sleep 0.2; whole a.png; whole c.png", ""},
        {"a whole until b began, then cut short",
         "whole a.png; whole b.png; sleep 0.2; cut a.png; whole c.png",
         "gnuplot drew a.png in out but it cannot be read back whole"},
        {"the last cut short", "whole a.png; whole b.png; cut c.png",
         "gnuplot drew c.png in out but it cannot be read back whole"},
        {"b never drawn", "whole a.png; whole c.png", "gnuplot did not draw b.png in out"},
        {"b and c cut short: the first is named", "whole a.png; cut b.png; cut c.png",
         "gnuplot drew b.png in out but it cannot be read back whole"},
        {"the stand-in fails after drawing all",
         "whole a.png; whole b.png; whole c.png; echo '\"draw.sh\" line 3: boom'; exit 3",
         "gnuplot failed drawing the plots in out (exit status 3): \"draw.sh\" line 3: boom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"a.png", "b.png", "c.png"})
            fs::remove(folder / name);
        // The message, up to libpng's own words for what it found.
        const std::string said = draw(steps + c.script + "\n");
        EXPECT_EQ(said.substr(0, std::string(c.says).size()), c.says);
        EXPECT_EQ(said.empty(), std::string(c.says).empty()) << said;
    }
}

TEST_F(PlotDrawing, TheWorkBesideRunsOnceWhileTheStandInDraws) {
    std::atomic<int> runs{0};
    std::atomic<bool> drawing_then{false};
    // The stand-in waits for the work beside it to leave a sign before it ends.
    const std::string script =
        "while [ ! -e beside ]; do sleep 0.01; done\n"
        "cp whole.png a.png; cp whole.png b.png; cp whole.png c.png\n";
    EXPECT_EQ(draw(script,
                   [&] {
                       ++runs;
                       drawing_then = !fs::exists(folder / "c.png");
                       std::ofstream(folder / "beside") << "x";
                   }),
              "");
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(drawing_then);
}

TEST_F(PlotDrawing, TwoGnuplotsDrawTheirPartsSideBySideAndFailTogether) {
    // Part 1 draws a.png and b.png, part 2 c.png, each once the other has begun (so not one
    // after the other), unless told to do otherwise.
    const std::string steps =
        "whole() { cp whole.png $1; }\n"
        "cut() { head -c 100 whole.png > $1; }\n"
        "meet() { touch began.$part; i=0; while [ ! -e began.$1 ] && [ $i -lt 500 ]; do "
        "sleep 0.01; i=$((i+1)); done; [ -e began.$1 ] || exit 4; }\n";
    struct Case {
        const char* what;
        const char* part1;
        const char* part2;
        const char* says;
    };
    const Case cases[] = {
        {"each whole", "meet 2; whole a.png; whole b.png", "meet 1; whole c.png", ""},
        {"part 2 fails", "meet 2; whole a.png; whole b.png",
         "meet 1; whole c.png; echo 'line 2: boom'; exit 3",
         "gnuplot failed drawing the plots in out (exit status 3): line 2: boom"},
        {"part 2 leaves its picture cut short", "meet 2; whole a.png; whole b.png",
         "meet 1; cut c.png", "gnuplot drew c.png in out but it cannot be read back whole"},
        {"part 1 leaves a picture cut short", "meet 2; cut a.png; whole b.png",
         "meet 1; whole c.png", "gnuplot drew a.png in out but it cannot be read back whole"},
        // Part 2, still drawing, is killed: it would draw c.png whole a little later.
        {"part 1 fails",
         "meet 2; while [ ! -e drawing ]; do sleep 0.01; done; echo 'line 1: boom'; exit 5",
         "meet 1; echo $$ > drawing; sleep 1; whole c.png",
         "gnuplot failed drawing the plots in out (exit status 5): line 1: boom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"a.png", "b.png", "c.png", "began.1", "began.2", "drawing"})
            fs::remove(folder / name);
        std::ofstream(folder / "draw.sh")
            << steps << "if [ $part = 1 ]; then " << c.part1 << "; else " << c.part2 << "; fi\n";
        const PlotScript parts[] = {{"draw.sh", {"a.png", "b.png"}, "part = 1", 0},
                                    {"draw.sh", {"c.png"}, "part = 2", 1}};
        const std::string said =
            draw_plots(stand_in(), folder.string(), parts, "out", milliseconds(20000));
        EXPECT_EQ(said.substr(0, std::string(c.says).size()), c.says);
        EXPECT_EQ(said.empty(), std::string(c.says).empty()) << said;
        if (fs::exists(folder / "drawing")) {
            std::this_thread::sleep_for(milliseconds(1500));
            EXPECT_FALSE(fs::exists(folder / "c.png")) << "part 2 went on drawing";
        }
    }
    EXPECT_TRUE(fs::exists(folder / "drawing")) << "the last case never had part 2 drawing";
}

TEST_F(PlotDrawing, EachScriptDrawsAsIfRunAlone) {
    const auto gnuplot = find_gnuplot();
    if (!gnuplot) GTEST_SKIP() << "no gnuplot";
    // The first script leaves settings behind that would change the second's picture.
    std::ofstream(folder / "first.gp")
        << "set terminal pngcairo size 200,150\nset output 'first.png'\n"
           "set logscale y\nset grid\nset title 'first'\nplot x*x\nunset output\n";
    std::ofstream(folder / "second.gp")
        << "set terminal pngcairo size 200,150\nset output 'second.png'\nplot [1:10] x\n"
           "unset output\n";
    const PlotScript alone{"second.gp", {"second.png"}, {}, 0};
    ASSERT_EQ(draw_plots(*gnuplot, folder.string(), {&alone, 1}, "out", milliseconds(20000)), "");
    std::ifstream in(folder / "second.png", std::ios::binary);
    const std::string by_itself((std::istreambuf_iterator<char>(in)), {});
    fs::remove(folder / "second.png");

    const PlotScript both[] = {{"first.gp", {"first.png"}, {}, 0},
                               {"second.gp", {"second.png"}, {}, 0}};
    ASSERT_EQ(draw_plots(*gnuplot, folder.string(), both, "out", milliseconds(20000)), "");
    std::ifstream again(folder / "second.png", std::ios::binary);
    const std::string after_first((std::istreambuf_iterator<char>(again)), {});
    EXPECT_FALSE(by_itself.empty());
    EXPECT_TRUE(by_itself == after_first) << "the second picture differs after the first script";
}

}  // namespace
}  // namespace discsim
