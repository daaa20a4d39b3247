// discsim-headless putting its outputs in place when things happen around it: two runs into one
// folder at once, a kill at each step of the commit, a step refused partway, names that are not
// UTF-8, files of other users and files with other names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/refusals.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;

using discsim::testing::changed;
using discsim::testing::expect_refused;
using discsim::testing::read_file;
using discsim::testing::RunOptions;
using discsim::testing::RunResult;
using discsim::testing::snapshot;
using discsim::testing::Snapshot;
using discsim::testing::staging_left;
using discsim::testing::words;

// The files of --observe that hold only the run's results: the same for the same seed wherever
// they are written (summary.json and echo.fits also name the folder, in the command line).
const char* const result_files[] = {"line_profile.csv",      "delay_hist.csv",
                                    "velocity_delay.csv",    "delay_response.csv",
                                    "velocity_response.csv", "plots.gp"};

class Commit : public ::testing::Test {
  protected:
    void SetUp() override { dir = discsim::testing::fresh_test_folder("discsim-commit"); }
    void TearDown() override { fs::remove_all(dir); }

    RunResult run(const std::vector<std::string>& args, RunOptions options = {}) {
        options.folder = dir;
        return discsim::testing::run_tool(args, options);
    }

    // The seed of the run whose summary lies in folder, or -1.
    static long seed_in(const fs::path& folder) {
        const auto summary =
            nlohmann::json::parse(read_file(folder / "summary.json"), nullptr, false);
        return summary.is_object() ? summary.value("seed", -1L) : -1L;
    }

    // True when every result file in `folder` is that of the reference folder, and no more.
    static bool same_results(const fs::path& folder, const fs::path& reference) {
        for (const char* name : result_files) {
            if (read_file(folder / name) != read_file(reference / name)) return false;
        }
        std::vector<std::string> names, wanted;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        for (const auto& e : fs::directory_iterator(reference))
            wanted.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::sort(wanted.begin(), wanted.end());
        return names == wanted;
    }

    fs::path dir;
};

TEST_F(Commit, TwoRunsIntoOneFolderLeaveOneRunsWholeSet) {
    // Without gnuplot, the runs are short and their commits close together.
    RunOptions quick;
    quick.environment = {"PATH=/nonexistent"};
    for (const char* seed : {"1", "2"}) {
        ASSERT_EQ(
            run({"--seed", seed, "--steps", "3", "--observe", std::string("ref") + seed}, quick)
                .status,
            0);
    }
    int wins[3] = {0, 0, 0};
    for (int trial = 0; trial < 50; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        RunResult first, second;
        std::thread a([&] { first = run(words("--seed 1 --steps 3 --observe obs"), quick); });
        std::thread b([&] { second = run(words("--seed 2 --steps 3 --observe obs"), quick); });
        a.join();
        b.join();
        ASSERT_EQ(first.status, 0) << first.err;
        ASSERT_EQ(second.status, 0) << second.err;
        const long seed = seed_in(dir / "obs");
        ASSERT_TRUE(seed == 1 || seed == 2) << seed;
        // The summary's run is the run of every other file.
        EXPECT_TRUE(same_results(dir / "obs", dir / ("ref" + std::to_string(seed))));
        ++wins[seed];
        EXPECT_EQ(staging_left(dir), std::vector<std::string>{});
    }
    // Both orders happen; neither is required.
    RecordProperty("first_run_won", wins[1]);
}

TEST_F(Commit, ARunWaitsForTheCommitOfAnotherIntoTheSamePlaceAndThenWinsWhole) {
    RunOptions quick;
    quick.environment = {"PATH=/nonexistent"};
    ASSERT_EQ(run(words("--seed 2 --steps 3 --observe ref"), quick).status, 0);
    // The first run stops at its first step of putting its files in place, holding their
    // folder's lock; the second, started then, must wait for it rather than put its own files in
    // place meanwhile (which it would do in a fraction of a second).
    RunOptions stopped = quick;
    stopped.environment.push_back("DISCSIM_TEST_STOP_AT_RENAME=1:stop");
    RunResult second;
    std::atomic<bool> second_done{false};
    stopped.meanwhile = [&](pid_t first) {
        siginfo_t info{};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(first), &info, WSTOPPED | WNOWAIT), 0);
        std::thread later([&] {
            second = run(words("--seed 2 --steps 3 --observe obs"), quick);
            second_done = true;
        });
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_FALSE(second_done) << "the second run did not wait for the first one's commit";
        ::kill(first, SIGCONT);
        later.join();
    };
    const RunResult first = run(words("--seed 1 --steps 3 --observe obs"), stopped);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(seed_in(dir / "obs"), 2);
    EXPECT_TRUE(same_results(dir / "obs", dir / "ref"));
    EXPECT_EQ(staging_left(dir), std::vector<std::string>{});
}

TEST_F(Commit, AKillAtEachStepLeavesTheOldOrTheNewOutputsAndTheNextRunClearsIt) {
    // The steps of `--observe obs --state s.csv`: the folder swapped in, the state renamed, then
    // what they replaced removed.
    const std::vector<std::string> args = words("--seed 2 --steps 3 --observe obs --state s.csv");
    ASSERT_EQ(run(words("--seed 2 --steps 3 --observe new --state new.csv")).status, 0);
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        fs::remove_all(dir / "obs");
        fs::remove(dir / "s.csv");
        ASSERT_EQ(run(words("--seed 1 --steps 3 --observe obs --state s.csv")).status, 0);
        fs::remove_all(dir / "old");
        fs::copy(dir / "obs", dir / "old");
        const std::string old_state = read_file(dir / "s.csv");

        RunOptions killed;
        killed.environment = {"DISCSIM_TEST_STOP_AT_RENAME=" + std::to_string(step)};
        const RunResult r = run(args, killed);
        EXPECT_EQ(r.signal, SIGKILL) << r.err;
        // The folder is one run's, whole; the state is the old one until its own step is done.
        EXPECT_EQ(seed_in(dir / "obs"), step == 1 ? 1 : 2);
        EXPECT_TRUE(same_results(dir / "obs", dir / (step == 1 ? "old" : "new")));
        EXPECT_EQ(read_file(dir / "s.csv"), step <= 2 ? old_state : read_file(dir / "new.csv"));
        // What it left lies in one hidden folder named after it...
        EXPECT_EQ(staging_left(dir).size(), 1u);
        // ...which the next run into the same place removes.
        ASSERT_EQ(run(words("--seed 3 --steps 0 --state s.csv")).status, 0);
        EXPECT_EQ(staging_left(dir), std::vector<std::string>{});
    }
}

TEST_F(Commit, ARenameRefusedPartwayPutsBackEveryOutput) {
    // The run stops just before a step; meanwhile its target becomes something no rename can
    // replace (a folder that holds a file); then it goes on. Every step already done is undone.
    struct Case {
        const char* what;
        const char* args;
        int step;            // the step that fails
        const char* target;  // its target
    };
    const Case cases[] = {
        {"a file after the folder", "--observe obs --state s.csv", 2, "s.csv"},
        {"a file after a file", "--state s.csv --frame f.png", 2, "f.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        ASSERT_EQ(run(words(std::string("--seed 1 --steps 3 ") + c.args)).status, 0);
        const Snapshot old = snapshot(dir);
        RunOptions stopped;
        stopped.environment = {"DISCSIM_TEST_STOP_AT_RENAME=" + std::to_string(c.step) + ":stop"};
        stopped.meanwhile = [&](pid_t pid) {
            siginfo_t info{};
            ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOWAIT), 0);
            fs::remove(dir / c.target);
            fs::create_directories(dir / c.target);
            std::ofstream(dir / c.target / "inside") << "x";
            ::kill(pid, SIGCONT);
        };
        const RunResult r = run(words(std::string("--seed 2 --steps 3 ") + c.args), stopped);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string("discsim-headless: cannot write ") + c.target +
                             ": it is no longer a regular file\n");
        EXPECT_EQ(changed(old, snapshot(dir)), std::string(c.target) + ", " + c.target + "/inside");
    }
}

TEST_F(Commit, ANameThatIsNotUtf8IsWrittenAsGivenAndEscapedWhereOnlyTextGoes) {
    const std::string name = "caf\xe9";
    const RunResult r = run({"--seed", "1", "--steps", "3", "--observe", name});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(fs::is_directory(dir / name));
    // JSON: valid UTF-8 (the parser refuses anything else), the byte written \xe9.
    const auto summary = nlohmann::json::parse(read_file(dir / name / "summary.json"));
    EXPECT_EQ(summary["command_line"].back(), "caf\\xe9");
    // FITS: the primary header, up to its END card, is printable ASCII, the byte escaped too.
    const std::string fits = read_file(dir / name / "echo.fits");
    std::size_t end = 0;
    while (end + 80 <= fits.size() && fits.compare(end, 4, "END ") != 0)
        end += 80;
    ASSERT_LT(end, fits.size());
    const std::string header = fits.substr(0, end);
    EXPECT_TRUE(
        std::all_of(header.begin(), header.end(), [](char c) { return c >= 0x20 && c <= 0x7e; }));
    // The command line may run on over CONTINUE cards: joined again before it is searched.
    std::string joined;
    for (std::size_t card = 0; card < header.size(); card += 80) {
        std::string text = header.substr(card, 80);
        if (text.rfind("CONTINUE  '", 0) == 0 && joined.size() >= 2 &&
            joined.compare(joined.size() - 2, 2, "&'") == 0) {
            joined.erase(joined.size() - 2);
            text.erase(0, 11);
        }
        joined += text.substr(0, text.find_last_not_of(' ') + 1);
    }
    EXPECT_NE(joined.find("caf\\xe9"), std::string::npos) << joined;
    // Messages keep the bytes as given: the terminal shows the name the user typed.
    expect_refused(dir, {"--steps", "10000000000"},
                   {{{"--state", name + "/missing/s.csv"}, name + "/missing/s.csv"}});
}

TEST_F(Commit, FilesOfOtherUsersAndWithOtherNamesAreLeftAlone) {
    std::ofstream(dir / "linked.csv") << "old";
    fs::create_hard_link(dir / "linked.csv", dir / "other-name.csv");
    fs::create_directories(dir / "obs");
    std::ofstream(dir / "obs" / "summary.json") << "old";
    fs::create_hard_link(dir / "obs" / "summary.json", dir / "kept.json");
    expect_refused(dir, {"--steps", "10000000000"},
                   {
                       {words("--state linked.csv"), "linked.csv: it has 2 hard links"},
                       {words("--observe obs"), "obs/summary.json: it has 2 hard links"},
                   });
    if (::geteuid() != 0) return;
    // In a folder like /tmp, only a file's owner may replace it: another user is refused before
    // the run, not after it.
    fs::create_directories(dir / "shared");
    fs::permissions(dir / "shared", fs::perms(01777));
    std::ofstream(dir / "shared" / "f.png") << "root's";
    fs::permissions(dir / "shared" / "f.png", fs::perms(0666));
    RunOptions as_nobody;
    as_nobody.user = {65534, 65534};
    expect_refused(dir, {"--steps", "10000000000"},
                   {{words("--frame shared/f.png"), "belongs to another user"}}, as_nobody);
}

TEST_F(Commit, TheWorkingFolderIsNeverSwappedAway) {
    // Replaced whole, the folder the program works in would be the old one, removed: its files
    // go in one by one instead, and everything else in it stays.
    std::ofstream(dir / "notes.txt") << "mine";
    struct stat before {};
    ASSERT_EQ(::stat(dir.c_str(), &before), 0);
    for (const char* seed : {"1", "2"}) {
        const RunResult r = run({"--seed", seed, "--steps", "3", "--observe", "."});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(seed_in(dir), std::stol(seed));
    }
    struct stat after {};
    ASSERT_EQ(::stat(dir.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(read_file(dir / "notes.txt"), "mine");
    EXPECT_EQ(staging_left(dir), std::vector<std::string>{});
}

TEST_F(Commit, RootRewritingAUsersFilesLeavesThemTheUsers) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can rewrite another user's file";
    ASSERT_EQ(run(words("--seed 1 --steps 0 --state s.csv --observe obs")).status, 0);
    for (const fs::path& path : {dir / "s.csv", dir / "obs", dir / "obs" / "summary.json"})
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    fs::permissions(dir / "s.csv", fs::perms(0640));
    const std::string old_state = read_file(dir / "s.csv");
    ASSERT_EQ(run(words("--seed 2 --steps 0 --state s.csv --observe obs")).status, 0);
    EXPECT_NE(read_file(dir / "s.csv"), old_state);
    for (const fs::path& path : {dir / "s.csv", dir / "obs", dir / "obs" / "summary.json"}) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 65534u) << path;
        EXPECT_EQ(info.st_gid, 65534u) << path;
    }
    EXPECT_EQ(fs::status(dir / "s.csv").permissions(), fs::perms(0640));
}

}  // namespace
