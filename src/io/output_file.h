// Every file discsim-headless writes goes through one OutputSet: each output is planned before
// the run (its path checked, no two alike), written during or after the run into a temporary
// beside its target, and all are put in place together at the end, so a folder holds either the
// whole old set of files or the whole new one. A fatal signal removes the temporaries.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <optional>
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
    // (named like the target, in a private folder beside it), or the FIFO or device itself, or
    // /dev/stdout. Set once the set is open; the file exists then and may be truncated or
    // replaced by its writer.
    const std::string& write_path() const { return write_path_; }

    // A stream onto write_path() that remembers the first write error and its reason; null
    // before the set is open.
    std::FILE* stream();

    // "cannot write PATH: REASON" for the first write to the stream that failed.
    std::string write_failure() const;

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
    Kind kind_ = Kind::replaced;
    std::string staging_;  // the private folder of the temporary
    std::string write_path_;
    int fd_ = -1;
    std::FILE* stream_ = nullptr;
    int first_error_ = 0;  // errno of the first failed write
    int signal_slot_ = -1;
    bool withdrawn_ = false;
};

// Every output of one run.
class OutputSet {
  public:
    OutputSet() = default;
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;
    // Removes every temporary not put in place, and the folders created for them.
    ~OutputSet();

    // Plans a folder that outputs are written into, created by open() if missing; false with
    // error() when it cannot be a folder or another output has its path.
    bool plan_folder(const std::string& path, const std::string& owner);

    // Plans one output file written by `owner` (an option, for messages); nothing is written.
    // Null with error() when the path cannot be written (a folder, a missing folder, a file not
    // writable, a socket) or names the same file as another output.
    OutputFile* plan(const std::string& path, const std::string& owner);

    // Creates the planned folders and every temporary, opens every FIFO and device; false with
    // error(). From here until commit() a fatal signal removes what this set created.
    bool open();

    // Checks that every output was written whole, then puts each in place. When a write failed,
    // false with error() and nothing is put in place.
    bool commit();

    const std::string& error() const { return error_; }

  private:
    struct Folder {
        std::string path;
        std::string key;
        std::string owner;
    };
    struct Created {
        std::string path;
        int signal_slot;
    };
    bool fail(std::string problem);
    bool create_folders();
    bool make_staging(OutputFile& file);
    void discard();

    std::vector<std::unique_ptr<OutputFile>> files_;
    std::vector<Folder> folders_;
    std::vector<Created> created_folders_;  // made by this run, removed unless committed
    std::vector<Created> staging_folders_;
    std::string error_;
};

}  // namespace discsim
