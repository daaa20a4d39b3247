// discsim-headless when its helpers fail: ffmpeg or gnuplot exiting 0 after writing too little
// or saying an error, hanging, killed, killed with discsim, or out of disk space. Each time the
// run fails with one line, and every old output is as it was, with no temporary left.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;

using discsim::testing::changed;
using discsim::testing::read_file;
using discsim::testing::run_program;
using discsim::testing::RunOptions;
using discsim::testing::RunResult;
using discsim::testing::snapshot;
using discsim::testing::Snapshot;
using discsim::testing::staging_left;
using discsim::testing::words;

// True once no process `pid` runs: gone, or a zombie nobody has waited for yet.
bool ended(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

// Waits up to thirty seconds for a condition.
template <class Condition>
bool soon(Condition condition) {
    for (int i = 0; i < 3000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

class Helpers : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = discsim::testing::fresh_test_folder("discsim-helpers");
        work = dir / "work";
        fs::create_directories(work);
    }
    void TearDown() override { fs::remove_all(dir); }

    // PATH with a folder first that holds a stand-in `program` running `script`, and the real
    // ffprobe; then the system's folders, for the script's own commands.
    std::string fake(const std::string& folder, const std::string& program,
                     const std::string& script) {
        const fs::path bin = dir / folder;
        fs::create_directories(bin);
        std::ofstream(bin / program) << "#!/bin/sh\n" << script << "\n";
        fs::permissions(bin / program, fs::perms::owner_all);
        const std::string ffprobe = run_program("/bin/sh", {"-c", "command -v ffprobe"}).out;
        fs::create_symlink(ffprobe.substr(0, ffprobe.find('\n')), bin / "ffprobe");
        return bin.string() + ":/usr/bin:/bin";
    }

    RunResult run(const std::vector<std::string>& args, RunOptions options = {}) {
        options.folder = work;
        options.timeout = std::chrono::seconds(120);
        return discsim::testing::run_tool(args, options);
    }

    fs::path dir;
    fs::path work;  // where the runs write
};

// The last argument of ffmpeg, its output, as a shell variable `out`.
const char* const ffmpeg_output = "for a; do out=$a; done; out=${out#file:}";

TEST_F(Helpers, AHelperThatFailsLeavesTheOldOutputsWhole) {
    // An earlier run's movie, observation and state, which every failed run must leave alone.
    ASSERT_EQ(run(words("--seed 1 --steps 3 --movie m.mp4 --observe obs --state s.csv")).status, 0);
    const Snapshot old = snapshot(work);
    const std::string pngs =
        "line_profile.png delay_hist.png delay_response.png velocity_delay.png";
    // A whole picture for stand-ins to cut short, and the real ffmpeg for one to call.
    const std::string picture = (dir / "whole.png").string();
    fs::copy_file(work / "obs" / "line_profile.png", picture);
    const std::string real_ffmpeg = run_program("/bin/sh", {"-c", "command -v ffmpeg"}).out;
    // The real ffmpeg told to keep the first two frames only, before its output file.
    const std::string two_frames =
        "for a; do last=$a; done; n=$#; i=0\n"
        "for a; do i=$((i+1)); [ $i -lt $n ] && set -- \"$@\" \"$a\"; done\n"
        "shift $n; exec " +
        real_ffmpeg.substr(0, real_ffmpeg.find('\n')) + " \"$@\" -vf 'select=lt(n\\,2)' \"$last\"";
    struct Case {
        const char* what;
        const char* program;
        std::string script;
        const char* args;  // after --seed 2 --steps 3 --state s.csv --helper-timeout 1
        const char* says;
    };
    const Case cases[] = {
        {"ffmpeg writes a few bytes and exits 0", "ffmpeg",
         std::string(ffmpeg_output) + "; cat >/dev/null; printf short > \"$out\"", "--movie m.mp4",
         "ffprobe cannot read the movie m.mp4"},
        {"ffmpeg cannot finish the file and exits 0", "ffmpeg",
         std::string(ffmpeg_output) +
             "; cat >/dev/null; printf x > \"$out\"; echo \"Error writing trailer of $out: No "
             "space left on device\" >&2",
         "--movie m.mp4", "ffmpeg reported an error making the movie m.mp4: Error writing trailer"},
        {"ffmpeg takes no frame", "ffmpeg", "exec sleep 1000", "--movie m.mp4",
         "made no progress for 1 s and was killed"},
        {"ffmpeg never ends the file", "ffmpeg", "cat >/dev/null; sleep 1000", "--movie m.mp4",
         "made no progress for 1 s and was killed"},
        {"ffmpeg killed", "ffmpeg", "cat >/dev/null; kill -9 $$", "--movie m.mp4",
         "killed by signal 9"},
        {"ffmpeg drops frames and exits 0", "ffmpeg", two_frames, "--movie m.mp4 --movie-every 1",
         "the movie m.mp4 that ffmpeg made holds 2 frames of the 4 sent"},
        {"gnuplot writes cut-off pictures and exits 0", "gnuplot",
         "for f in " + pngs + "; do printf '\\211PNG\\r\\n\\032\\n' > $f; done", "--observe obs",
         "gnuplot drew line_profile.png in obs but it cannot be read back whole"},
        {"gnuplot cuts its pictures off halfway and exits 0", "gnuplot",
         "for f in " + pngs + "; do head -c 5000 " + picture + " > $f; done", "--observe obs",
         "gnuplot drew line_profile.png in obs but it cannot be read back whole"},
        {"gnuplot writes pictures with damaged data and exits 0", "gnuplot",
         "for f in " + pngs + "; do cp " + picture +
             " $f; head -c 200 /dev/zero | dd of=$f bs=1 seek=3000 conv=notrunc 2>/dev/null; done",
         "--observe obs", "gnuplot drew line_profile.png in obs but it cannot be read back whole"},
        {"gnuplot leaves its pictures without their end and exits 0", "gnuplot",
         "for f in " + pngs + "; do head -c -12 " + picture + " > $f; done", "--observe obs",
         "(no end chunk)"},
        {"gnuplot hangs", "gnuplot", "sleep 1000", "--observe obs",
         "made no progress for 1 s and was killed"},
        {"gnuplot killed", "gnuplot", "kill -9 $$", "--observe obs", "killed by signal 9"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options;
        options.environment = {"PATH=" + fake("bin" + std::to_string(n++), c.program, c.script)};
        const RunResult r =
            run(words(std::string("--seed 2 --steps 3 --state s.csv --helper-timeout 1 ") + c.args),
                options);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(changed(old, snapshot(work)), "");
    }
}

TEST_F(Helpers, ASignalToDiscsimEndsItsHelperToo) {
    ASSERT_EQ(run(words("--seed 1 --steps 3 --movie m.mp4 --state s.csv")).status, 0);
    const Snapshot old = snapshot(work);
    // An ffmpeg that starts a process of its own, tells both process ids, takes frames for as
    // long as they come, and then goes on (as ffmpeg does, finishing the file) unless killed.
    const fs::path pid_file = dir / "ffmpeg.pid";
    const std::string path =
        fake("bin", "ffmpeg",
             "sleep 1000 & echo $$ $! > " + pid_file.string() + ".new; mv " + pid_file.string() +
                 ".new " + pid_file.string() + "; cat >/dev/null; sleep 1000");
    for (const int signal_number : {SIGTERM, SIGINT, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal_number));
        fs::remove(pid_file);
        pid_t helper = 0, its_child = 0;
        RunOptions options;
        options.environment = {"PATH=" + path};
        options.meanwhile = [&](pid_t discsim) {
            ASSERT_TRUE(soon([&] { return fs::exists(pid_file); }));
            std::ifstream(pid_file) >> helper >> its_child;
            ASSERT_GT(helper, 0);
            ASSERT_GT(its_child, 0);
            ::kill(discsim, signal_number);
        };
        const RunResult r =
            run(words("--seed 2 --steps 100000000 --movie-every 1 --movie m.mp4 --state s.csv"),
                options);
        EXPECT_EQ(r.signal, signal_number);
        EXPECT_TRUE(soon([&] { return ended(helper); })) << "ffmpeg " << helper << " lives on";
        if (signal_number != SIGKILL) {
            // A signal that can be caught kills the helper's whole group.
            EXPECT_TRUE(soon([&] { return ended(its_child); }))
                << "ffmpeg's process " << its_child << " lives on";
        } else {
            // The kernel kills the helper alone: what it started is the test's to end.
            ::kill(-helper, SIGKILL);
            // Its temporaries lie in one hidden folder, which the next run removes.
            EXPECT_EQ(staging_left(work).size(), 1u);
            ASSERT_EQ(run(words("--seed 1 --steps 0 --frame f.png")).status, 0);
            fs::remove(work / "f.png");
        }
        EXPECT_EQ(changed(old, snapshot(work)), "");
    }
}

TEST_F(Helpers, AFullDiskFailsTheRunAndKeepsTheOldOutputs) {
    // A small file system of its own, which only root can mount.
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    struct Case {
        const char* what;
        const char* size;  // of the file system
        const char* args;
        std::vector<std::string> says;  // one of these is in the message
    };
    const Case cases[] = {
        // The movie, more than a megabyte, cannot be written whole.
        {"ffmpeg", "size=600k", "--seed 2 --steps 300 --movie m.mp4", {"No space left on device"}},
        // The data files fit, the pictures do not: the gnuplots exit 0 with pictures cut short,
        // or with one not begun when the other filled the disk.
        {"gnuplot",
         "size=1580k",
         "--seed 2 --steps 3 --observe obs",
         {"cannot be read back whole", "gnuplot did not draw", "gnuplot failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path disk = dir / "disk";
        fs::create_directories(disk);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, c.size) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        std::ofstream(disk / "s.csv") << "old state";
        std::ofstream(disk / "m.mp4") << "old movie";
        fs::create_directories(disk / "obs");
        std::ofstream(disk / "obs" / "summary.json") << "old summary";
        const Snapshot old = snapshot(disk);
        RunOptions options;
        options.folder = disk;
        options.timeout = std::chrono::seconds(300);
        const RunResult r = discsim::testing::run_tool(words(c.args), options);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(std::any_of(c.says.begin(), c.says.end(), [&](const std::string& words) {
            return r.err.find(words) != std::string::npos;
        })) << r.err;
        EXPECT_EQ(changed(old, snapshot(disk)), "");
        ::umount(disk.c_str());
    }
}

TEST_F(Helpers, TheHelperTimeoutIsSetInSecondsAndChecked) {
    const RunResult help = run({"--help"});
    EXPECT_NE(help.out.find("--helper-timeout"), std::string::npos);
    EXPECT_NE(help.out.find("default 60"), std::string::npos);
    for (const char* value : {"0", "-1", "abc", "1e9", "nan"}) {
        const RunResult r = run({"--steps", "10000000000", "--helper-timeout", value});
        EXPECT_EQ(r.status, 2) << value;
        EXPECT_NE(r.err.find("--helper-timeout"), std::string::npos) << r.err;
    }
}

}  // namespace
