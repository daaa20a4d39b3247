// Every file discsim-headless writes goes through one OutputSet: each output is planned before
// the run (its path checked, no two alike), written during or after the run into a temporary
// in a private folder beside its target, and all are put in place together at the end. A folder
// of outputs is built whole beside the old one and swapped in with one call, so that it holds
// either the whole old set of files or the whole new one; single files are renamed into place
// one by one, each step undone if a later one fails. A fatal signal removes the temporaries;
// what a killed run leaves is removed by the next run into the same place.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace discsim {

// One planned output.
class OutputFile {
  public:
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // The path as the user gave it, for messages.
    const std::string& path() const { return path_; }

    // True for a FIFO, a character device or "-" (standard output): written straight through,
    // never replaced. Every other output is a regular file (a symlink's target) replaced whole.
    bool streamed() const { return kind_ != Kind::replaced; }

    // Where this output is written, by this program or by another one it starts: the temporary
    // (named like the target, in a private folder beside it or in the new folder being built),
    // or the FIFO or device itself, or /dev/stdout. Set once the set is open; the file exists
    // then and may be truncated or replaced by its writer.
    const std::string& write_path() const { return write_path_; }

    // A stream onto write_path() that remembers the first write error and its reason; null
    // before the set is open.
    std::FILE* stream();

    // "cannot write PATH: REASON" for the first write to the stream that failed.
    std::string write_failure() const;

    // Flushes the file and, for a temporary, puts it on disk now rather than when the set
    // commits, so that this can be done while something else runs; nothing more may be written
    // to it. A failure is kept for the commit to report.
    void finish_now();

    // Leaves this output out of the new set: commit puts nothing at its path and removes the
    // regular file an earlier run left there, so it cannot pass for part of this run's files.
    void withdraw() { withdrawn_ = true; }
    bool withdrawn() const { return withdrawn_; }

  private:
    friend class OutputSet;
    enum class Kind { replaced, device, standard_output };
    OutputFile() = default;
    static ssize_t write_to(void* self, const char* data, std::size_t size);
    bool finish_writing(std::string& problem);
    void discard();

    std::string path_;    // as given
    std::string owner_;   // the option that writes it
    std::string target_;  // the file replaced or written through, symlinks followed
    std::string key_;     // the target as an absolute path with symlinks resolved
    std::optional<std::pair<dev_t, ino_t>> identity_;  // of the existing file
    std::optional<mode_t> mode_;                       // of the existing file
    std::optional<std::pair<uid_t, gid_t>> owners_;    // of the existing file
    nlink_t links_ = 0;                                // of the existing file
    mode_t wanted_mode_ = 0;  // what the new file gets: the old one's permissions, or the default
    Kind kind_ = Kind::replaced;
    int folder_ = -1;  // the planned folder built whole that holds it, or -1
    std::string write_path_;
    int fd_ = -1;
    std::FILE* stream_ = nullptr;
    int first_error_ = 0;  // errno of the first failed write
    int signal_slot_ = -1;
    bool withdrawn_ = false;
    std::optional<std::string> finished_;  // once finished early: empty, or the problem
};

// Every output of one run.
class OutputSet {
  public:
    OutputSet() = default;
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;
    // Removes every temporary not put in place, and the folders created for them.
    ~OutputSet();

    // Plans a folder that outputs are written into, created by commit() if missing; false with
    // error() when it cannot be a folder or another output has its path.
    bool plan_folder(const std::string& path, const std::string& owner);

    // Plans one output file written by `owner` (an option, for messages); nothing is written.
    // Null with error() when the path cannot be written (a folder, a missing folder, a file not
    // writable or that only its owner may replace, a socket) or names the same file as another
    // output.
    OutputFile* plan(const std::string& path, const std::string& owner);

    // Refuses to replace a file with other hard links; removes what killed runs left beside the
    // targets; makes the private folders, the folders to be built whole, every temporary; opens
    // every FIFO and device; false with error(). From here until commit() a fatal signal removes
    // what this set made.
    bool open();

    // Flushes what has been written to every file, for another program to read.
    void flush();

    // Finishes now (OutputFile::finish_now) every file but those withdrawn and those still to be
    // written: done with, they go to disk while something else runs.
    void finish_all_but(std::span<OutputFile* const> still_to_write);

    // Checks that every output was written whole, then, holding the lock of each folder it
    // writes in, puts each in place. When a write failed, or putting one in place failed, false
    // with error(), and every old output is as it was.
    bool commit();

    const std::string& error() const { return error_; }

  private:
    struct Folder {
        std::string path;
        std::string key;  // the folder itself, symlinks resolved: what is replaced
        std::string owner;
        bool whole = false;  // built whole beside the old one (else its files go in one by one)
        std::string built;   // the new folder, when whole
        int signal_slot = -1;
    };
    struct Created {
        std::string path;
        int signal_slot;
        int lock_fd = -1;  // a staging folder's lock
    };
    bool fail(std::string problem);
    bool refuse_hard_links();
    bool create_folders();
    bool build_whole(std::size_t index);
    std::string staging_in(const std::string& parent_key, const std::string& what);
    bool open_temporary(OutputFile& file, mode_t fresh_mode);
    std::string carry_over(std::size_t index, bool trial) const;
    bool finish_files();
    std::vector<std::string> folders_to_lock() const;
    std::string put_in_place();
    void discard();

    std::vector<std::unique_ptr<OutputFile>> files_;
    std::vector<Folder> folders_;
    std::vector<Created> created_folders_;  // made by this run, removed unless committed
    std::vector<Created> staging_folders_;
    std::vector<std::string> staging_parents_;  // the resolved folder of each staging folder
    std::string error_;
};

}  // namespace discsim
