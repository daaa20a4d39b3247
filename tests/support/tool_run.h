// Test helper: a program run as a user runs it from a shell, with what it printed and how it
// ended. The tools under test are run with it: discsim-headless, ffmpeg, ffprobe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace discsim::testing {

// What a run is given besides its arguments; every field may be left as it is.
struct RunOptions {
    std::filesystem::path folder;          // its working folder; empty: this process's
    std::optional<std::string> input;      // the bytes on its standard input; none: /dev/null
    std::vector<std::string> environment;  // NAME=VALUE, each replacing or adding to this one's
    std::filesystem::path output_file;     // standard output goes here (kept), not captured
    std::optional<std::uintmax_t> file_size_limit;  // bytes, as `ulimit -f` sets
    bool ignore_file_size_signal = false;           // as `trap '' XFSZ` leaves it
    std::chrono::seconds timeout{0};                // then it is killed; 0: no limit
    // Run as this user and group (as root only), with no supplementary groups, as `su` would.
    std::optional<std::pair<uid_t, gid_t>> user;
    // Called with the program's process id once it runs, before its end is waited for: to
    // signal it, or to change its files while it is stopped. The run's end is waited for after.
    std::function<void(pid_t)> meanwhile;
};

// How a run ended and what it printed.
struct RunResult {
    int status = -1;  // its exit status; -1 when a signal ended it
    int signal = 0;   // the signal that ended it, or 0
    bool timed_out = false;
    std::string out;  // standard output (output_file's bytes when that is a regular file)
    std::string err;  // standard error
};

// Runs program (a path, or a name looked up on PATH) with the arguments, in a session of its own
// without a controlling terminal, and waits for its end.
RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// Runs the discsim-headless of this build.
RunResult run_tool(const std::vector<std::string>& args, const RunOptions& options = {});

// The words of a command line split at each space (no quoting: give arguments that hold spaces,
// or are empty, one by one).
std::vector<std::string> words(std::string_view line);

// The arguments as a shell would show them, for failure messages.
std::string shown(const std::vector<std::string>& args);

}  // namespace discsim::testing
