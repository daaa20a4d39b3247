// What a failed discsim-headless run leaves behind, however it fails after its folders are made:
// the earlier files as they were, no temporary, and no folder the run made for its outputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using discsim::testing::changed;
using discsim::testing::RunOptions;
using discsim::testing::RunResult;
using discsim::testing::snapshot;
using discsim::testing::Snapshot;

class FailedRun : public ::testing::Test {
  protected:
    void SetUp() override { dir = discsim::testing::fresh_test_folder("discsim-failed"); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(FailedRun, LeavesTheOldFilesAndNoFolderItMade) {
    { std::ofstream(dir / "s.csv") << "an earlier state"; }
    fs::create_directory(dir / "kept");
    const bool have_device = discsim::testing::make_character_device(dir / "full", 1, 7);
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after the run's --observe FOLDER
        bool ignore_file_size_signal = false;
        bool size_limit = false;
        bool without_helpers = false;  // PATH without ffmpeg and gnuplot
    };
    std::vector<Case> cases = {
        // The state (1.2 MB) is past a limit of 256,000 bytes that every observed file keeps.
        {"a write that fails", {"--state", "s.csv"}, true, true},
        {"a write ended by the file size signal", {"--state", "s.csv"}, false, true},
        {"no ffmpeg for the movie, found after the folders are made",
         {"--movie", "m.mp4"},
         false,
         false,
         true},
    };
    if (have_device) cases.push_back({"a full device", {"--state", "full"}});
    const Snapshot before = snapshot(dir);
    for (const Case& c : cases) {
        for (const char* folder : {"new", "new/deeper", "kept/new"}) {
            SCOPED_TRACE(std::string(c.name) + ", --observe " + folder);
            std::vector<std::string> args = {"--seed", "1", "--steps", "2", "--observe", folder};
            args.insert(args.end(), c.args.begin(), c.args.end());
            RunOptions options;
            options.folder = dir;
            if (c.size_limit) options.file_size_limit = 256000;
            options.ignore_file_size_signal = c.ignore_file_size_signal;
            if (c.without_helpers) options.environment = {"PATH=/nonexistent"};
            const RunResult r = discsim::testing::run_tool(args, options);
            EXPECT_TRUE(r.status > 0 || r.signal != 0) << "the run did not fail";
            EXPECT_EQ(changed(before, snapshot(dir)), "") << r.err;
        }
    }
    EXPECT_TRUE(have_device) << "no full device could be made here: that case did not run";
}

}  // namespace
