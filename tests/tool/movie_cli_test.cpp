// discsim-headless --movie as a user runs it: the movies ffprobe finds in each container, the
// frames they hold, and the errors, each leaving no file behind and an existing one untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/refusals.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;

using discsim::testing::read_file;
using discsim::testing::run_program;
using discsim::testing::RunOptions;
using discsim::testing::RunResult;
using discsim::testing::words;

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// What ffprobe reads in a movie, counting every frame by decoding it.
struct Probe {
    std::string codec;
    int width = 0;
    int height = 0;
    std::string pix_fmt;
    std::string frame_rate;
    int frames = -1;
};

Probe probe(const fs::path& movie) {
    const std::string text =
        run_program("ffprobe",
                    {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                     "stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames", "-of",
                     "default=noprint_wrappers=1", movie.string()})
            .out;
    Probe p;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "codec_name") p.codec = value;
        if (key == "width") p.width = std::stoi(value);
        if (key == "height") p.height = std::stoi(value);
        if (key == "pix_fmt") p.pix_fmt = value;
        if (key == "r_frame_rate") p.frame_rate = value;
        if (key == "nb_read_frames") p.frames = std::stoi(value);
    }
    return p;
}

// Frame `index` of a movie (or the only one of a PNG) as 8-bit RGB bytes, decoded by ffmpeg.
std::string rgb_frame(const fs::path& file, int index) {
    return run_program("ffmpeg", {"-v", "error", "-i", file.string(), "-vf",
                                  "select=eq(n\\," + std::to_string(index) + ")", "-frames:v", "1",
                                  "-f", "rawvideo", "-pix_fmt", "rgb24", "-"})
        .out;
}

class MovieTool : public ::testing::Test {
  protected:
    void SetUp() override { dir = discsim::testing::fresh_test_folder("discsim-movie"); }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the tool in the test's folder; `line`'s words are its arguments.
    RunResult run(const std::string& line) {
        RunOptions options;
        options.folder = dir;
        return discsim::testing::run_tool(words(line), options);
    }

    // A folder holding only a stand-in `ffmpeg` that runs `script`, and the real ffprobe that
    // checks what it wrote, for PATH.
    std::string fake_ffmpeg(const std::string& name, const std::string& script) {
        const fs::path bin = dir / name;
        fs::create_directories(bin);
        std::ofstream(bin / "ffmpeg") << "#!/bin/sh\n" << script << "\n";
        fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
        fs::create_symlink(real_ffprobe(), bin / "ffprobe");
        return bin.string();
    }

    // The ffprobe on this process's PATH.
    static fs::path real_ffprobe() {
        const std::string found = run_program("/bin/sh", {"-c", "command -v ffprobe"}).out;
        return found.substr(0, found.find('\n'));
    }

    fs::path dir;
};

TEST_F(MovieTool, EachContainerHoldsTheFramesOfTheRunAtItsSizeAndRate) {
    struct Case {
        const char* file;
        const char* args;
        const char* codec;
        const char* pix_fmt;  // empty: not checked
        const char* rate;
        int frames;  // counted by hand: step 0, every K steps, and the last step
    };
    const Case cases[] = {
        // Steps 0, 10, 20, 30, 35 with the default of every 10 steps, at the default 30 fps.
        {"defaults.mp4", "--steps 35", "h264", "yuv420p", "30/1", 5},
        // Steps 0, 10, 20, 30: the last step is one of every 10th, and counts once.
        {"whole.webm", "--steps 30 --movie-every 10 --fps 24", "vp9", "yuv420p", "24/1", 4},
        // Steps 0, 3, 6, 7.
        {"short.gif", "--steps 7 --movie-every 3 --fps 25", "gif", "", "25/1", 4},
        // Only the picture before the first step.
        {"still.mp4", "--steps 0", "h264", "yuv420p", "30/1", 1},
        // Every interval longer than the run: the picture before the first step and the last.
        {"sparse.webm", "--steps 4 --movie-every 1000", "vp9", "yuv420p", "30/1", 2},
        // Observed runs take their frames the same way: steps 0, 5, 10, 12.
        {"observed.mp4", "--steps 12 --movie-every 5 --observe obs", "h264", "yuv420p", "30/1", 4},
        // The extension in capitals names the container too.
        {"LOUD.MP4", "--steps 2 --movie-every 1 --fps 1", "h264", "yuv420p", "1/1", 3},
    };
    for (const Case& c : cases) {
        const RunResult r = run("--seed 2 --movie " + std::string(c.file) + " " + c.args);
        ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.file;
        const Probe p = probe(dir / c.file);
        EXPECT_EQ(p.codec, c.codec) << c.file;
        EXPECT_EQ(p.width, 1280) << c.file;
        EXPECT_EQ(p.height, 768) << c.file;
        if (*c.pix_fmt != '\0') {
            EXPECT_EQ(p.pix_fmt, c.pix_fmt) << c.file;
        }
        EXPECT_EQ(p.frame_rate, c.rate) << c.file;
        EXPECT_EQ(p.frames, c.frames) << c.file;
    }
    // An mp4 that players can start before they have all of it: its index comes first.
    const std::string mp4 = read_file(dir / "defaults.mp4");
    ASSERT_NE(mp4.find("moov"), std::string::npos);
    EXPECT_LT(mp4.find("moov"), mp4.find("mdat"));
    // Only the movies are left, no temporaries.
    EXPECT_EQ(names_in(dir),
              (std::set<std::string>{"defaults.mp4", "whole.webm", "short.gif", "still.mp4",
                                     "sparse.webm", "observed.mp4", "LOUD.MP4", "obs"}));
}

TEST_F(MovieTool, AGifsFramesAreThePicturesOfTheirSteps) {
    // A GIF keeps the picture's few colours exactly, so each of its frames must be the very
    // picture --frame writes after the same steps: frames 0, 1, 2, 3 are steps 0, 3, 6, 7.
    ASSERT_EQ(run("--seed 9 --steps 7 --movie-every 3 --movie m.gif --frame f7.png").status, 0);
    ASSERT_EQ(run("--seed 9 --steps 0 --frame f0.png").status, 0);
    ASSERT_EQ(run("--seed 9 --steps 6 --frame f6.png").status, 0);
    const std::size_t frame_size = 1280u * 768u * 3u;
    const std::string first = rgb_frame(dir / "m.gif", 0);
    ASSERT_EQ(first.size(), frame_size);
    EXPECT_TRUE(first == rgb_frame(dir / "f0.png", 0));
    EXPECT_TRUE(rgb_frame(dir / "m.gif", 2) == rgb_frame(dir / "f6.png", 0));
    EXPECT_TRUE(rgb_frame(dir / "m.gif", 3) == rgb_frame(dir / "f7.png", 0));
    // The frames differ: the disc turns.
    EXPECT_FALSE(first == rgb_frame(dir / "m.gif", 3));
}

TEST_F(MovieTool, ErrorsGetOneLineStatusTwoAndLeaveNoFile) {
    const std::string no_ffmpeg = (dir / "empty").string();
    fs::create_directories(no_ffmpeg);
    const std::string dies_at_once =
        fake_ffmpeg("dies", "echo 'Unknown encoder libx264' >&2\nexit 1");
    const std::string fails_at_end =
        fake_ffmpeg("fails", "/bin/cat >/dev/null\necho 'Conversion failed!' >&2\nexit 1");
    const std::string killed = fake_ffmpeg("killed", "/bin/cat >/dev/null\nkill -9 $$");
    const std::string writes_nothing = fake_ffmpeg("silent", "/bin/cat >/dev/null");
    // Each movie a run is refused holds "keep" before it, and after it.
    for (const char* name : {"m.mp4", "m.webm", "m.gif", "m.avi", "m"})
        std::ofstream(dir / name) << "keep";
    fs::create_directories(dir / "folder.mp4");
    discsim::testing::expect_refused(
        dir, words("--seed 1 --steps 25 --state s.csv --movie"),
        {
            {{"m.mp4"}, "ffmpeg not found", {"PATH=" + no_ffmpeg}},
            {{"m.avi"}, "m.avi"},
            {{"m"}, ".mp4, .webm or .gif"},
            {{"missing/m.mp4"}, "missing/m.mp4"},
            {words("m.mp4 --movie-every 0"), "--movie-every"},
            {words("m.mp4 --movie-every x"), "--movie-every"},
            {words("m.mp4 --fps 0"), "--fps"},
            {words("m.webm --fps 121"), "--fps"},
            {words("m.gif --fps 51"), "GIF"},
            {words("m.mp4 --bench"), "--bench"},
            // ffmpeg stops while frames are still coming: no death by SIGPIPE, its reason shown.
            {{"m.mp4"}, "Unknown encoder libx264", {"PATH=" + dies_at_once}},
            // ffmpeg takes every frame, then fails.
            {{"m.webm"}, "Conversion failed!", {"PATH=" + fails_at_end}},
            {{"m.gif"}, "signal 9", {"PATH=" + killed}},
            {{"m.mp4"}, "wrote nothing", {"PATH=" + writes_nothing}},
            // ffmpeg succeeds, but the movie cannot take the place of a folder.
            {{"folder.mp4"}, "folder.mp4"},
        });
}

TEST_F(MovieTool, HelpNamesTheMovieOptionsAndTheirDefaults) {
    const std::string help = run("--help").out;
    for (const char* text : {"--movie", ".mp4", ".webm", ".gif", "--movie-every", "default 10",
                             "--fps", "default 30"}) {
        EXPECT_NE(help.find(text), std::string::npos) << text << " in\n" << help;
    }
}

}  // namespace
