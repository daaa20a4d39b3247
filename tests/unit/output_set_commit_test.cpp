// The output set on its own: a folder replaced whole with what else it held kept, files put in
// place one by one and every step undone when a later one fails, what killed runs left removed
// and nothing else, hard links refused, owners kept, and two runs' commits one after the other.
#include "io/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/files.h"

namespace discsim {
namespace {

namespace fs = std::filesystem;

using testing::changed;
using testing::read_file;
using testing::snapshot;
using testing::Snapshot;
using testing::staging_left;

ino_t inode_of(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class OutputSetCommitTest : public ::testing::Test {
  protected:
    void SetUp() override { dir = testing::fresh_test_folder("discsim-output-set"); }
    void TearDown() override { fs::remove_all(dir); }

    // Plans the folder `obs` with files a and b in it, and the single file s beside it; writes
    // `text` into each, or withdraws b when text is empty.
    void plan_run(OutputSet& set, const std::string& text) {
        ASSERT_TRUE(set.plan_folder((dir / "obs").string(), "--observe")) << set.error();
        OutputFile* a = set.plan((dir / "obs" / "a").string(), "--observe");
        OutputFile* b = set.plan((dir / "obs" / "b").string(), "--observe");
        OutputFile* s = set.plan((dir / "s").string(), "--state");
        ASSERT_TRUE(a && b && s) << set.error();
        ASSERT_TRUE(set.open()) << set.error();
        for (OutputFile* f : {a, s})
            std::fputs(text.c_str(), f->stream());
        if (text.empty()) {
            b->withdraw();
        } else {
            std::fputs(text.c_str(), b->stream());
        }
    }

    fs::path dir;
};

TEST_F(OutputSetCommitTest, AFolderIsReplacedWholeKeepingWhatElseItHeld) {
    fs::create_directories(dir / "obs");
    for (const char* name : {"a", "b"})
        write_text(dir / "obs" / name, "old");
    write_text(dir / "obs" / "notes.txt", "mine");
    fs::create_symlink("notes.txt", dir / "obs" / "link");
    fs::permissions(dir / "obs", fs::perms(0750));
    const ino_t old_folder = inode_of(dir / "obs");
    const ino_t notes = inode_of(dir / "obs" / "notes.txt");
    {
        OutputSet set;
        plan_run(set, "new");
        // Nothing is in place before the commit.
        EXPECT_EQ(read_file(dir / "obs" / "a"), "old");
        ASSERT_TRUE(set.commit()) << set.error();
    }
    // Another folder in the old one's place: one rename swapped the whole set.
    EXPECT_NE(inode_of(dir / "obs"), old_folder);
    EXPECT_EQ(fs::status(dir / "obs").permissions(), fs::perms(0750));
    EXPECT_EQ(read_file(dir / "obs" / "a"), "new");
    EXPECT_EQ(read_file(dir / "obs" / "b"), "new");
    EXPECT_EQ(read_file(dir / "s"), "new");
    // The user's own file is the very same file, and the symlink still a symlink.
    EXPECT_EQ(inode_of(dir / "obs" / "notes.txt"), notes);
    EXPECT_TRUE(fs::is_symlink(dir / "obs" / "link"));
    EXPECT_EQ(staging_left(dir), std::vector<std::string>{});

    // A run that withdraws b leaves no b of the earlier run.
    {
        OutputSet set;
        plan_run(set, "");
        ASSERT_TRUE(set.commit()) << set.error();
    }
    EXPECT_FALSE(fs::exists(dir / "obs" / "b"));
    EXPECT_EQ(read_file(dir / "obs" / "notes.txt"), "mine");
    EXPECT_EQ(staging_left(dir), std::vector<std::string>{});
}

TEST_F(OutputSetCommitTest, AFolderHoldingAFolderTakesItsFilesOneByOne) {
    fs::create_directories(dir / "obs" / "sub");
    write_text(dir / "obs" / "sub" / "kept", "kept");
    write_text(dir / "obs" / "b", "old");
    const ino_t old_folder = inode_of(dir / "obs");
    OutputSet set;
    plan_run(set, "");
    ASSERT_TRUE(set.commit()) << set.error();
    EXPECT_EQ(inode_of(dir / "obs"), old_folder);
    EXPECT_EQ(read_file(dir / "obs" / "a"), "");
    EXPECT_FALSE(fs::exists(dir / "obs" / "b"));  // withdrawn
    EXPECT_EQ(read_file(dir / "obs" / "sub" / "kept"), "kept");
    EXPECT_EQ(staging_left(dir), std::vector<std::string>{});
}

TEST_F(OutputSetCommitTest, AStepThatFailsUndoesEveryStepBeforeIt) {
    // The failure comes at the last step, putting s in place, whatever came before it: the
    // folder swapped whole, or its files one by one.
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "folder whole" : "files one by one");
        fs::remove_all(dir);
        fs::create_directories(dir / "obs");
        if (!whole) fs::create_directories(dir / "obs" / "sub");
        write_text(dir / "obs" / "a", "old a");
        write_text(dir / "s", "old s");
        const Snapshot before = snapshot(dir);
        const ino_t folder = inode_of(dir / "obs");
        const ino_t a = inode_of(dir / "obs" / "a");
        OutputSet set;
        plan_run(set, "new");
        // s is no file any more by the time it is to be replaced.
        fs::remove(dir / "s");
        fs::create_directories(dir / "s");
        write_text(dir / "s" / "inside", "x");
        EXPECT_FALSE(set.commit());
        EXPECT_NE(set.error().find((dir / "s").string()), std::string::npos) << set.error();
        EXPECT_NE(set.error().find("no longer a regular file"), std::string::npos) << set.error();
        // Every old output as it was, the very same files; no temporary left.
        EXPECT_EQ(changed(before, snapshot(dir)), "s, s/inside");
        EXPECT_EQ(inode_of(dir / "obs"), folder);
        EXPECT_EQ(inode_of(dir / "obs" / "a"), a);
        EXPECT_EQ(staging_left(dir), std::vector<std::string>{});
    }
}

TEST_F(OutputSetCommitTest, OnlyWhatKilledRunsLeftIsRemoved) {
    // A process that has ended, for a folder named after it.
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string dead_name = ".discsim-headless-" + std::to_string(dead) + "-Ab3dE9";
    const std::vector<std::string> kept_names = {
        // A live process's (this one's parent).
        ".discsim-headless-" + std::to_string(::getppid()) + "-Ab3dE9",
        // Not the pattern: an earlier version's name, a name too short or with more after it.
        ".discsim-headless-Ab3dE9",
        ".discsim-headless-" + std::to_string(dead) + "-Ab3d",
        ".discsim-headless-" + std::to_string(dead) + "-Ab3dE9x",
        // Locked: a run of another pid namespace lives on.
        ".discsim-headless-" + std::to_string(dead) + "-Locked",
    };
    for (const auto& name : kept_names) {
        fs::create_directories(dir / name);
        write_text(dir / name / "f", "x");
    }
    fs::create_directories(dir / dead_name / "obs");
    write_text(dir / dead_name / "obs" / "half.csv", "x");
    write_text(dir / (".discsim-headless-" + std::to_string(dead) + "-AFile1"), "no folder");
    const int lock = ::open((dir / kept_names.back()).c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    // Owned by another user: left to that user (only root can make one here).
    const std::string others = ".discsim-headless-" + std::to_string(dead) + "-Others";
    if (::geteuid() == 0) {
        fs::create_directories(dir / others);
        ASSERT_EQ(::chown((dir / others).c_str(), 65534, 65534), 0);
    }
    Snapshot expected = snapshot(dir);
    for (auto it = expected.begin(); it != expected.end();) {
        const bool dead_ones = it->first == dead_name || it->first.rfind(dead_name + "/", 0) == 0;
        it = dead_ones ? expected.erase(it) : std::next(it);
    }
    {
        OutputSet set;
        ASSERT_TRUE(set.plan((dir / "s").string(), "--state")) << set.error();
        ASSERT_TRUE(set.open()) << set.error();
        ASSERT_TRUE(set.commit()) << set.error();
    }
    expected["s"] = "file ";
    EXPECT_EQ(changed(expected, snapshot(dir)), "");
    ::close(lock);
}

TEST_F(OutputSetCommitTest, AFileWithOtherHardLinksIsRefusedBeforeAnythingIsMade) {
    fs::create_directories(dir / "obs");
    write_text(dir / "obs" / "a", "old");
    fs::create_hard_link(dir / "obs" / "a", dir / "elsewhere");
    const Snapshot before = snapshot(dir);
    OutputSet set;
    ASSERT_TRUE(set.plan_folder((dir / "obs").string(), "--observe"));
    ASSERT_TRUE(set.plan((dir / "obs" / "a").string(), "--observe"));
    EXPECT_FALSE(set.open());
    EXPECT_NE(set.error().find("has 2 hard links"), std::string::npos) << set.error();
    EXPECT_EQ(changed(before, snapshot(dir)), "");
}

TEST_F(OutputSetCommitTest, AReplacedFileOrFolderKeepsItsOwnersAndPermissions) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    fs::create_directories(dir / "obs");
    write_text(dir / "obs" / "a", "old");
    write_text(dir / "s", "old");
    for (const fs::path& path : {dir / "obs", dir / "obs" / "a", dir / "s"})
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ::chmod((dir / "s").c_str(), 0640);
    OutputSet set;
    plan_run(set, "new");
    ASSERT_TRUE(set.commit()) << set.error();
    for (const fs::path& path : {dir / "obs", dir / "obs" / "a", dir / "s"}) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 65534u) << path;
        EXPECT_EQ(info.st_gid, 65534u) << path;
    }
    EXPECT_EQ(fs::status(dir / "s").permissions(), fs::perms(0640));
    EXPECT_EQ(read_file(dir / "s"), "new");
    // b was new: root's.
    struct stat b {};
    ASSERT_EQ(::stat((dir / "obs" / "b").c_str(), &b), 0);
    EXPECT_EQ(b.st_uid, 0u);
}

TEST_F(OutputSetCommitTest, ACommitWaitsForAnotherRunsCommitInTheSameFolder) {
    // Another process holds the folder's lock, as a run putting its outputs in place does, and
    // leaves a mark just before it lets go: the commit here must come after the mark.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        ::flock(fd, LOCK_EX);
        [[maybe_unused]] const ssize_t n = ::write(ready[1], "x", 1);
        ::usleep(300000);
        write_text(dir / "mark", "");
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    OutputSet set;
    OutputFile* s = set.plan((dir / "s").string(), "--state");
    ASSERT_TRUE(s && set.open()) << set.error();
    ASSERT_TRUE(set.commit()) << set.error();
    EXPECT_TRUE(fs::exists(dir / "mark"));
    ::waitpid(other, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
}  // namespace discsim
