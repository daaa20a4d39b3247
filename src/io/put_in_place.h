// Putting a run's staged outputs in place, each with one call: an exchange with the old file or
// folder (renameat2 RENAME_EXCHANGE) where the file system has it, else a rename. Every step can
// be undone until the last is done, so that a failure partway leaves every old output as it was;
// what the steps replaced is kept until then.
#pragma once

#include <string>
#include <vector>

namespace discsim {

// One output to put in place.
struct Placement {
    std::string staged;      // the new file or folder, in a private folder beside the target
    std::string target;      // what it replaces, or becomes
    std::string name;        // the output as the user named it, for messages
    bool folder = false;     // a folder replaces a folder, a file a regular file
    bool withdrawn = false;  // nothing new: the old target is taken away (to `staged`)
};

// Steps made in order and undone in reverse.
class Placements {
  public:
    Placements() = default;
    Placements(const Placements&) = delete;
    Placements& operator=(const Placements&) = delete;
    // Removes the spare folders it made; undoes nothing (call undo() or finish() first).
    ~Placements();

    // Puts one output in place; the file or folder it replaces is kept at p.staged (or in a
    // spare folder beside it). An empty string, or the problem, this step having changed nothing.
    std::string place(const Placement& p);

    // Undoes every step made, the last first; an empty string, or what could not be put back.
    std::string undo();

    // Removes what the steps replaced: the new outputs are final.
    void finish();

  private:
    enum class How { created, exchanged, moved_aside };
    struct Done {
        Placement p;
        How how = How::created;
        std::string aside;  // moved_aside: where the old target went
    };
    // A path beside p.staged for the old target, in a spare folder of its own; empty on failure.
    std::string aside_of(const Placement& p);
    // Places p without an exchange; an empty string or the problem.
    std::string move_aside(const Placement& p);

    std::vector<Done> done_;
    std::vector<std::string> spare_folders_;
};

// Advisory locks (flock) on folders, each taken by every run that puts outputs in it, always in
// the same order so that two runs never wait for each other; released when the object goes.
class FolderLocks {
  public:
    FolderLocks() = default;
    FolderLocks(const FolderLocks&) = delete;
    FolderLocks& operator=(const FolderLocks&) = delete;
    ~FolderLocks();

    // Waits for and takes the lock of each folder (absolute paths; repeats are taken once). A
    // folder that cannot be opened is passed over: its outputs still go in, unlocked.
    void lock(std::vector<std::string> folders);

  private:
    std::vector<int> fds_;
};

// A hook for tests of what a killed run leaves: with DISCSIM_TEST_STOP_AT_RENAME=N in the
// environment, the program ends by SIGKILL just before the N-th step of putting its outputs in
// place (counted from 1; the step after the last rename removes what they replaced); with
// N:stop it stops (SIGSTOP) there instead, until continued. Does nothing otherwise.
void commit_step_hook(int step);

}  // namespace discsim
