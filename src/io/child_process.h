// A helper program (gnuplot, ffmpeg) run as a child: its standard streams chosen by the caller,
// nothing else of this process handed down, and how it ended told in words for a message.
#pragma once

#include <sys/types.h>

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
        unknown     // waiting failed; number is the errno
    };
    Kind kind = Kind::unknown;
    int number = 0;

    bool succeeded() const { return kind == Kind::exited && number == 0; }
};

// "exit status 3", "killed by signal 9", or why waiting failed: words for a one-line message.
std::string describe(const ChildEnd& end);

// One child at a time. A child still running when the object goes (or is started again) is
// killed and waited for, so that none outlives an abandoned job or is left a zombie.
class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Starts spec.command with the streams asked for and, of this process's descriptors, only
    // those: every other one stays closed in the child, close-on-exec or not. The child's signal
    // mask and ignored signals are this thread's, as across exec. An empty string on success,
    // else the reason it did not start (a missing program gives "No such file or directory").
    std::string start(const ChildSpec& spec);

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The write end of the child's stdin pipe, or -1; writing to it after the child ended fails
    // with EPIPE (and raises SIGPIPE unless that is blocked or ignored).
    int input() const { return input_; }
    // Closes the stdin pipe, so that the child reads its end.
    void close_input();

    // Everything the child writes to its stdout pipe (and stderr, when that goes the same way)
    // until it closes them; then the pipe is closed. Empty when stdout is no pipe.
    std::string read_output();

    // Waits for the child to end (after closing its stdin pipe, if still open) and tells how.
    ChildEnd wait();

    // Closes the pipes, kills the child (SIGKILL) and waits for it.
    void kill();

  private:
    void close_pipes();

    pid_t pid_ = -1;
    int input_ = -1;   // ours: the write end of the child's stdin
    int output_ = -1;  // ours: the read end of the child's stdout
};

}  // namespace discsim
