// The output set held to its promises, each from what a user of the folder sees: planning writes
// nothing and refuses what cannot be written; until the commit every target keeps its old
// contents; a commit puts every file in place and leaves no temporary; a failed write, or a set
// given up, leaves the old files, no temporary and no folder the set made.
#include "io/output_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"

namespace discsim {
namespace {

namespace fs = std::filesystem;
using testing::changed;
using testing::read_file;
using testing::snapshot;
using testing::Snapshot;

// Fixture that gives each test a fresh folder and removes it afterwards, along with anything a
// failing set leaves in it.
class OutputSetTest : public ::testing::Test {
  protected:
    void SetUp() override { dir = testing::fresh_test_folder("discsim-outputs"); }
    void TearDown() override { fs::remove_all(dir); }

    // Joins the name onto the test folder, so nested names such as "no/such/x.csv" become full
    // paths inside it.
    std::string at(const std::string& name) const { return (dir / name).string(); }
    // The unnamed stream writes and closes within this statement, so the file is complete once
    // make returns; its parent folder must already exist.
    void make(const std::string& name, const std::string& text) const {
        std::ofstream(dir / name) << text;
    }

    fs::path dir;
};

// Returns false for a missing file, a missing stream or an fputs error. fputs only fills the stdio
// buffer, so a write past a size limit may not fail until the buffer is flushed.
bool write(OutputFile* file, const std::string& text) {
    return file != nullptr && file->stream() != nullptr &&
           std::fputs(text.c_str(), file->stream()) >= 0;
}

// A file size limit on this process, with its signal ignored, while the object lives: writes past
// it fail with "File too large".
class FileSizeLimit {
  public:
    // Saves the old limit, then lowers only the soft limit and keeps the hard one. It also saves
    // the old SIGXFSZ disposition before ignoring the signal. Left at its default, SIGXFSZ would
    // end the whole test process; ignored, the write fails with EFBIG instead.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::sigaction(SIGXFSZ, nullptr, &handler_);
        ::signal(SIGXFSZ, SIG_IGN);
    }
    // Restores the saved limit and signal disposition, so the limit applies only inside the scope
    // that holds this object.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::sigaction(SIGXFSZ, &handler_, nullptr);
    }
    // A copy would restore the saved state twice, possibly after a later limit had been set.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    struct sigaction handler_ {};
};

// Each case must be refused at planning time, and neither the refusals nor the accepted plans may
// touch the folder.
TEST_F(OutputSetTest, PlanningRefusesWhatCannotBeWrittenAndWritesNothing) {
    fs::create_directory(dir / "sub");
    make("x.csv", "old x");
    fs::create_hard_link(dir / "x.csv", dir / "hard.csv");
    fs::create_symlink("x.csv", dir / "soft.csv");
    {
        // Binding a Unix socket leaves a socket file named sock in the folder, and the file stays
        // after the descriptor closes. strncpy copies one byte less than the buffer, so the zeroed
        // struct keeps its terminator.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, at("sock").c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    struct Case {
        std::vector<std::string> paths;  // planned in turn; the last is refused
        std::string says;                // words the error holds
        std::string folder = {};         // planned first, when given
    };
    // Several spellings name one file and must clash with "both": the same text, sub/.. back to
    // x.csv, a hard link, a symlink to it, "./" before a file not yet made, and "-" twice. The
    // last case plans "made" as a folder and then as a file.
    const Case cases[] = {
        {{""}, "needs a file name"},
        {{at("sub")}, "folder"},
        {{at("no/such/x.csv")}, "no/such/x.csv"},
        {{at("sock")}, "not a regular file"},
        {{at("x.csv"), at("x.csv")}, "both"},
        {{at("x.csv"), (dir / "sub" / ".." / "x.csv").string()}, "both"},
        {{at("x.csv"), at("hard.csv")}, "both"},
        {{at("soft.csv"), at("x.csv")}, "both"},
        {{at("new.csv"), at("./new.csv")}, "both"},
        {{"-", "-"}, "both"},
        {{at("made")}, "both", at("made")},
    };
    const Snapshot before = snapshot(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.back());
        // A fresh set per case, so plans accepted in earlier cases cannot cause a clash here.
        OutputSet set;
        if (!c.folder.empty()) {
            ASSERT_TRUE(set.plan_folder(c.folder, "--observe")) << set.error();
        }
        // Every path but the last must be accepted; i + 1 < size leaves out only the final path.
        for (std::size_t i = 0; i + 1 < c.paths.size(); ++i)
            ASSERT_NE(set.plan(c.paths[i], "--state"), nullptr) << set.error();
        EXPECT_EQ(set.plan(c.paths.back(), "--frame"), nullptr);
        EXPECT_NE(set.error().find(c.says), std::string::npos) << set.error();
    }
    // Plans that are accepted write nothing either.
    {
        // This set is planned but never opened, and it is destroyed at the brace. The folders it
        // would make, made and made/deeper, must still not exist.
        OutputSet set;
        ASSERT_TRUE(set.plan_folder(at("made/deeper"), "--observe"));
        ASSERT_NE(set.plan(at("made/deeper/a.csv"), "--observe"), nullptr);
        ASSERT_NE(set.plan(at("x.csv"), "--state"), nullptr);
    }
    EXPECT_EQ(changed(before, snapshot(dir)), "");
}

// Each target kind is covered: an existing file with a non-default mode, a new file, a symlink to
// an existing file, a dangling symlink, and a file inside folders the set makes.
TEST_F(OutputSetTest, ACommitPutsEveryFileInPlaceAndLeavesNoTemporary) {
    make("old.csv", "old");
    fs::permissions(dir / "old.csv", fs::perms(0640));
    fs::create_directory(dir / "real");
    make("real/target.csv", "old target");
    fs::create_symlink("real/target.csv", dir / "link.csv");
    fs::create_symlink("real/later.csv", dir / "dangling.csv");
    OutputSet set;
    ASSERT_TRUE(set.plan_folder(at("made/deeper"), "--observe"));
    struct Output {
        std::string path;
        std::string target;  // where the contents end up
        OutputFile* file = nullptr;
    };
    // The second column is where the contents must land; through a symlink that is the file it
    // points to, even one that does not exist yet.
    std::vector<Output> outputs = {{"old.csv", "old.csv"},
                                   {"new.csv", "new.csv"},
                                   {"link.csv", "real/target.csv"},
                                   {"dangling.csv", "real/later.csv"},
                                   {"made/deeper/map.csv", "made/deeper/map.csv"}};
    for (Output& o : outputs) {
        o.file = set.plan(at(o.path), "--state");
        ASSERT_NE(o.file, nullptr) << set.error();
    }
    // Taken before open, so the check below covers only names that existed then; folders or
    // temporaries that open creates are allowed until the commit.
    const Snapshot planned = snapshot(dir);
    ASSERT_TRUE(set.open()) << set.error();
    for (const Output& o : outputs) {
        EXPECT_FALSE(o.file->streamed()) << o.path;
        // Writing goes to a temporary, which is neither the path that was given nor the file the
        // link resolves to.
        EXPECT_NE(o.file->write_path(), at(o.path)) << "a temporary, not the file itself";
        EXPECT_NE(o.file->write_path(), at(o.target));
        ASSERT_TRUE(write(o.file, "new contents of " + o.path)) << o.path;
    }
    // Written but not committed: every old file is as it was.
    for (const auto& [name, content] : planned)
        EXPECT_EQ(snapshot(dir).at(name), content) << name;
    ASSERT_TRUE(set.commit()) << set.error();
    for (const Output& o : outputs)
        EXPECT_EQ(read_file(dir / o.target), "new contents of " + o.path) << o.path;
    // The commit writes through the links and does not replace them, and it keeps the 0640 mode of
    // old.csv.
    EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.csv"));
    EXPECT_EQ(fs::status(dir / "old.csv").permissions(), fs::perms(0640));
    // Nothing but the outputs and the folders they are in.
    std::vector<std::string> names;
    for (const auto& [name, content] : snapshot(dir))
        names.push_back(name);
    // Any leftover temporary, or any extra name, would make this list unequal.
    EXPECT_EQ(names, (std::vector<std::string>{"dangling.csv", "link.csv", "made", "made/deeper",
                                               "made/deeper/map.csv", "new.csv", "old.csv", "real",
                                               "real/later.csv", "real/target.csv"}));
}

TEST_F(OutputSetTest, AFailedWriteLeavesTheOldFilesNoTemporaryAndNoFolderItMade) {
    make("a.csv", "old a");
    make("b.csv", "old b");
    fs::create_directory(dir / "kept");
    const Snapshot before = snapshot(dir);
    // The folder may be made at the opening or later: either way it is gone after the failure.
    for (const char* folder : {"new", "new/deeper", "kept/new"}) {
        SCOPED_TRACE(folder);
        OutputSet set;
        ASSERT_TRUE(set.plan_folder(at(folder), "--observe"));
        OutputFile* in_folder = set.plan(at(std::string(folder) + "/map.csv"), "--observe");
        OutputFile* a = set.plan(at("a.csv"), "--state");
        OutputFile* b = set.plan(at("b.csv"), "--frame");
        OutputFile* c = set.plan(at("c.csv"), "--movie");
        ASSERT_TRUE(in_folder && a && b && c) << set.error();
        ASSERT_TRUE(set.open()) << set.error();
        {
            // The 4096-byte limit covers only these writes. The small writes fit, but the 10000
            // bytes to b do not.
            const FileSizeLimit limit(4096);
            ASSERT_TRUE(write(in_folder, "map") && write(a, "new a") && write(c, "new c"));
            write(b, std::string(10000, 'b'));  // past the limit
            // The flush pushes b's buffered bytes out while the limit is still on, so the failure
            // happens here. The set must then report it at commit, naming b.csv and giving the
            // system's message.
            std::fflush(b->stream());
        }
        EXPECT_FALSE(set.commit());
        EXPECT_NE(set.error().find("b.csv"), std::string::npos) << set.error();
        EXPECT_NE(set.error().find("File too large"), std::string::npos) << set.error();
        // a and c were written without error, yet neither they nor the folder may reach the disc
        // once b fails.
        EXPECT_EQ(changed(before, snapshot(dir)), "");
    }
}

TEST_F(OutputSetTest, FilesFinishedEarlyAreCommittedAsWrittenAndTheirFailuresReported) {
    make("a.csv", "old a");
    make("b.csv", "old b");
    const Snapshot before = snapshot(dir);
    // Runs once with b failing and once with every write fitting, so early finishing is checked
    // for both outcomes.
    for (const bool b_fails : {true, false}) {
        SCOPED_TRACE(b_fails ? "b fails" : "all written");
        OutputSet set;
        OutputFile* a = set.plan(at("a.csv"), "--state");
        OutputFile* b = set.plan(at("b.csv"), "--frame");
        OutputFile* picture = set.plan(at("p.png"), "--observe");
        ASSERT_TRUE(a && b && picture) << set.error();
        ASSERT_TRUE(set.open()) << set.error();
        ASSERT_TRUE(write(a, "new a"));
        {
            // The failure shows only as the early finish flushes b.
            const FileSizeLimit limit(4096);
            write(b, b_fails ? std::string(10000, 'b') : "new b");
            // Every planned file except picture is finished here, inside the limit, so b's
            // overflow shows up during this call.
            OutputFile* const still_to_write[] = {picture};
            set.finish_all_but(still_to_write);
        }
        // Written by another program, as gnuplot draws a picture, after the others were finished.
        std::ofstream(picture->write_path()) << "picture";
        if (b_fails) {
            EXPECT_FALSE(set.commit());
            EXPECT_NE(set.error().find("b.csv"), std::string::npos) << set.error();
            EXPECT_NE(set.error().find("File too large"), std::string::npos) << set.error();
            // Even a, which was finished without error, keeps its old contents when b failed.
            EXPECT_EQ(changed(before, snapshot(dir)), "");
        } else {
            ASSERT_TRUE(set.commit()) << set.error();
            EXPECT_EQ(read_file(dir / "a.csv"), "new a");
            EXPECT_EQ(read_file(dir / "b.csv"), "new b");
            EXPECT_EQ(read_file(dir / "p.png"), "picture");
        }
    }
}

TEST_F(OutputSetTest, ASetGivenUpBeforeItsCommitLeavesNothingBehind) {
    make("a.csv", "old a");
    fs::create_directory(dir / "kept");
    const Snapshot before = snapshot(dir);
    {
        OutputSet set;
        ASSERT_TRUE(set.plan_folder(at("made/deeper"), "--observe"));
        // kept already exists; planning it as a folder must not lead the set to remove it when the
        // set is given up.
        ASSERT_TRUE(set.plan_folder(at("kept"), "--observe"));
        OutputFile* files[] = {set.plan(at("made/deeper/x.csv"), "--observe"),
                               set.plan(at("kept/y.csv"), "--observe"),
                               set.plan(at("a.csv"), "--state")};
        // The files are opened and written, but the set is destroyed at the brace without a
        // commit.
        ASSERT_TRUE(set.open()) << set.error();
        for (OutputFile* f : files)
            ASSERT_TRUE(write(f, "new")) << set.error();
    }
    EXPECT_EQ(changed(before, snapshot(dir)), "");
}

TEST_F(OutputSetTest, AWithdrawnOutputTakesTheOldFileAwayAndPutsNothingThere) {
    make("plot.png", "an earlier run's picture");
    make("data.csv", "old data");
    OutputSet set;
    OutputFile* plot = set.plan(at("plot.png"), "--observe");
    OutputFile* data = set.plan(at("data.csv"), "--observe");
    OutputFile* never = set.plan(at("never.png"), "--observe");
    ASSERT_TRUE(plot && data && never) << set.error();
    ASSERT_TRUE(set.open()) << set.error();
    ASSERT_TRUE(write(plot, "half a picture") && write(data, "new data"));
    // plot had an old file and new contents, while never had neither. Withdrawing both must leave
    // no file at either path after the commit.
    plot->withdraw();
    never->withdraw();
    ASSERT_TRUE(set.commit()) << set.error();
    EXPECT_FALSE(fs::exists(dir / "plot.png"));
    EXPECT_FALSE(fs::exists(dir / "never.png"));
    EXPECT_EQ(read_file(dir / "data.csv"), "new data");
    // Only data.csv remains: neither the plot's temporary nor the old plot.
    EXPECT_EQ(snapshot(dir).size(), 1u) << "no temporary left";
}

TEST_F(OutputSetTest, FifosAndDevicesAreWrittenStraightThroughAndStayWhatTheyAre) {
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    // Making a device can fail without the needed rights, so the device checks run only when it
    // was made.
    const bool have_device = testing::make_character_device(dir / "null", 1, 3);
    std::string piped;
    // A FIFO read ends only when its writer closes, so the read runs on its own thread and is
    // joined after the set is gone.
    std::thread reader([&] { piped = read_file(dir / "pipe"); });
    {
        OutputSet set;
        OutputFile* fifo = set.plan(at("pipe"), "--state");
        OutputFile* device = have_device ? set.plan(at("null"), "--frame") : nullptr;
        ASSERT_NE(fifo, nullptr) << set.error();
        ASSERT_TRUE(set.open()) << set.error();
        // A FIFO or device cannot be swapped into place by a rename, so it is written directly:
        // write_path is the target itself.
        EXPECT_TRUE(fifo->streamed());
        EXPECT_EQ(fifo->write_path(), at("pipe"));
        ASSERT_TRUE(write(fifo, "through the pipe"));
        if (device != nullptr) {
            EXPECT_TRUE(device->streamed());
            EXPECT_EQ(device->write_path(), at("null"));
            ASSERT_TRUE(write(device, "gone"));
        }
        EXPECT_TRUE(set.commit()) << set.error();
    }
    reader.join();
    EXPECT_EQ(piped, "through the pipe");
    // The commit must leave the pipe and device as they were, not replace them with regular files.
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    if (have_device) {
        EXPECT_TRUE(fs::is_character_file(dir / "null"));
    }
}

TEST_F(OutputSetTest, AFailedWriteToAStreamedOutputPutsNoFileInPlace) {
    // Skipped where devices cannot be made.
    if (!testing::make_character_device(dir / "full", 1, 7))
        GTEST_SKIP() << "cannot make a device here: " << std::strerror(errno);
    make("a.csv", "old a");
    const Snapshot before = snapshot(dir);
    OutputSet set;
    ASSERT_TRUE(set.plan_folder(at("made"), "--observe"));
    OutputFile* a = set.plan(at("a.csv"), "--state");
    OutputFile* made = set.plan(at("made/m.csv"), "--observe");
    OutputFile* full = set.plan(at("full"), "--frame");
    ASSERT_TRUE(a && made && full) << set.error();
    ASSERT_TRUE(set.open()) << set.error();
    ASSERT_TRUE(write(a, "new a") && write(made, "new m"));
    // The device refuses the bytes, so the write fails with "No space left on device". The commit
    // must report this and keep a.csv and the made folder from being put in place.
    write(full, std::string(10000, 'x'));
    EXPECT_FALSE(set.commit());
    EXPECT_NE(set.error().find("No space left on device"), std::string::npos) << set.error();
    EXPECT_EQ(changed(before, snapshot(dir)), "");
}

}  // namespace
}  // namespace discsim
