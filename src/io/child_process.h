// A helper program (gnuplot, ffmpeg, ffprobe) run as a child: its standard streams chosen by the
// caller, nothing else of this process handed down, never outliving this process, killed when it
// stops making progress, and how it ended told in words for a message.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace discsim {

// Where one of the child's standard streams goes.
struct ChildStream {
    enum class Kind {
        null_device,  // /dev/null
        pipe,         // a new pipe whose other end the ChildProcess holds
        descriptor,   // a copy of the caller's descriptor `fd` (an open file); the caller keeps fd
        same_as_output  // stderr only: wherever stdout goes
    };
    Kind kind = Kind::null_device;
    int fd = -1;

    static ChildStream null_device() { return {Kind::null_device, -1}; }
    static ChildStream pipe() { return {Kind::pipe, -1}; }
    static ChildStream descriptor(int fd) { return {Kind::descriptor, fd}; }
    static ChildStream same_as_output() { return {Kind::same_as_output, -1}; }
};

// What to run and with what. stdin and stdout take null_device, pipe or descriptor; stderr takes
// null_device, descriptor or same_as_output.
struct ChildSpec {
    std::vector<std::string>
        command;  // the program's path (found by find_program), then its arguments
    ChildStream input = ChildStream::null_device();
    ChildStream output = ChildStream::null_device();
    ChildStream errors = ChildStream::null_device();
    std::string folder;  // the child's working folder; empty for this process's
};

// How a child ended.
struct ChildEnd {
    enum class Kind {
        exited,     // number is its exit status
        signalled,  // number is the signal that ended it
        stalled,    // it made no progress for number milliseconds and was killed
        unknown     // waiting failed; number is the errno
    };
    Kind kind = Kind::unknown;
    int number = 0;

    bool succeeded() const { return kind == Kind::exited && number == 0; }
};

// "exit status 3", "killed by signal 9", "made no progress for 60 s and was killed", or why
// waiting failed: words for a one-line message.
std::string describe(const ChildEnd& end);

// How long a helper may go without any sign of progress before it is taken for hung and killed,
// unless the user sets another time.
inline constexpr std::chrono::seconds default_helper_quiet_limit{60};

// A number that grows while a helper works, besides what the child process itself shows: the
// size of a file it writes, say.
using ProgressSign = std::function<std::uint64_t()>;

// One child at a time, the leader of a process group of its own. A child still running when the
// object goes (or is started again) is killed with its group and waited for, so that none
// outlives an abandoned job or is left a zombie; a fatal signal to this process kills it too
// (cleanup_on_signal), and so does this process's death by SIGKILL (the kernel sends the child
// SIGKILL when the thread that started it ends: start children from a thread that outlives them).
class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Starts spec.command with the streams asked for and, of this process's descriptors, only
    // those: every other one stays closed in the child, close-on-exec or not. The child's signal
    // mask and ignored signals are this thread's, as across exec; every other signal has its
    // default action. An empty string on success, else the reason it did not start (a missing
    // program gives "No such file or directory").
    std::string start(const ChildSpec& spec);

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // From now on, read_output, write_input and wait kill the child (its whole group) once it has
    // shown no sign of progress for `limit`: no CPU time used, no byte through its pipes, no
    // change in `sign` (when given). A limit of 0 (the default) waits for ever.
    void limit_quiet(std::chrono::milliseconds limit, ProgressSign sign = {});

    // The write end of the child's stdin pipe, or -1; writing to it after the child ended fails
    // with EPIPE (and raises SIGPIPE unless that is blocked or ignored).
    int input() const { return input_; }
    // Closes the stdin pipe, so that the child reads its end.
    void close_input();

    // Writes every byte to the child's stdin pipe; 0, or the errno of the failure: EPIPE when the
    // child stopped reading (never a SIGPIPE), ETIMEDOUT when it was killed for making no
    // progress.
    int write_input(const void* data, std::size_t size);

    // Everything the child writes to its stdout pipe (and stderr, when that goes the same way)
    // until it closes them; then the pipe is closed. Empty when stdout is no pipe.
    std::string read_output();

    // Waits for the child to end (after closing its stdin pipe, if still open) and tells how.
    ChildEnd wait();

    // Closes the pipes, kills the child's process group (SIGKILL) and waits for the child.
    void kill();

  private:
    void close_pipes();
    // False, having killed the child, once it has been quiet for the limit.
    bool still_going();
    // Waits up to one tick for fd to be ready for `events`.
    void wait_for(int fd, short events);
    void reap(int status);

    pid_t pid_ = -1;
    int input_ = -1;   // ours: the write end of the child's stdin
    int output_ = -1;  // ours: the read end of the child's stdout
    int signal_slot_ = -1;
    std::chrono::milliseconds quiet_limit_{0};
    ProgressSign sign_;
    std::uint64_t piped_bytes_ = 0;  // through either pipe, a sign of progress
    std::uint64_t last_sign_ = 0;
    std::chrono::steady_clock::time_point last_progress_;
    bool stalled_ = false;
    ChildEnd end_;  // how it ended, once reaped while reading or writing
};

}  // namespace discsim
