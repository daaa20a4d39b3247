#include "io/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace discsim {

namespace {

void close_if_open(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The descriptors handed to one spawn, closed in this process once it has run.
struct SpawnFiles {
    posix_spawn_file_actions_t actions;
    std::array<int, 3> sources{-1, -1, -1};  // what becomes the child's 0, 1, 2
    int problem = 0;                         // the first error of setting them up

    SpawnFiles() { problem = posix_spawn_file_actions_init(&actions); }
    ~SpawnFiles() {
        posix_spawn_file_actions_destroy(&actions);
        for (int& fd : sources)
            close_if_open(fd);
    }
    SpawnFiles(const SpawnFiles&) = delete;
    SpawnFiles& operator=(const SpawnFiles&) = delete;

    void note(int result) {
        if (problem == 0 && result != 0) problem = result;
    }

    // fd becomes the child's `target`. A close-on-exec copy numbered 3 or more is handed over,
    // so that placing the child's 0 to 2 cannot overwrite it before it is used.
    void hand_over(int fd, int target) {
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (copy < 0) return note(errno);
        sources[static_cast<std::size_t>(target)] = copy;
        note(posix_spawn_file_actions_adddup2(&actions, copy, target));
    }

    void open_null_device(int target) {
        note(posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                              target == 0 ? O_RDONLY : O_WRONLY, 0));
    }
};

// A pipe whose ends are both close-on-exec: no other child started meanwhile gets one.
bool make_pipe(int ends[2], int& problem) {
    if (::pipe2(ends, O_CLOEXEC) == 0) return true;
    problem = errno;
    return false;
}

}  // namespace

std::string describe(const ChildEnd& end) {
    switch (end.kind) {
        case ChildEnd::Kind::exited:
            return "exit status " + std::to_string(end.number);
        case ChildEnd::Kind::signalled:
            return "killed by signal " + std::to_string(end.number);
        case ChildEnd::Kind::unknown:
            break;
    }
    return std::strerror(end.number);
}

ChildProcess::~ChildProcess() {
    kill();
}

void ChildProcess::close_pipes() {
    close_if_open(input_);
    close_if_open(output_);
}

void ChildProcess::close_input() {
    close_if_open(input_);
}

std::string ChildProcess::start(const ChildSpec& spec) {
    kill();
    if (spec.command.empty() || spec.input.kind == ChildStream::Kind::same_as_output ||
        spec.output.kind == ChildStream::Kind::same_as_output ||
        spec.errors.kind == ChildStream::Kind::pipe)
        return std::strerror(EINVAL);

    SpawnFiles files;
    const ChildStream* streams[3] = {&spec.input, &spec.output, &spec.errors};
    for (int target = 0; target < 3 && files.problem == 0; ++target) {
        const ChildStream& s = *streams[target];
        switch (s.kind) {
            case ChildStream::Kind::null_device:
                files.open_null_device(target);
                break;
            case ChildStream::Kind::descriptor:
                files.hand_over(s.fd, target);
                break;
            case ChildStream::Kind::same_as_output:
                // After stdout is in place: the actions run in the order given.
                files.note(posix_spawn_file_actions_adddup2(&files.actions, 1, 2));
                break;
            case ChildStream::Kind::pipe: {
                int ends[2];
                if (!make_pipe(ends, files.problem)) break;
                // stdin's pipe is read there and written here; stdout's the other way round.
                const int theirs = target == 0 ? ends[0] : ends[1];
                const int ours = target == 0 ? ends[1] : ends[0];
                (target == 0 ? input_ : output_) = ours;
                files.hand_over(theirs, target);
                ::close(theirs);
                break;
            }
        }
    }
    // Nothing else of this process (other outputs' temporaries, our ends of the pipes) leaks in.
    files.note(posix_spawn_file_actions_addclosefrom_np(&files.actions, 3));
    if (!spec.folder.empty())
        files.note(posix_spawn_file_actions_addchdir_np(&files.actions, spec.folder.c_str()));

    std::vector<char*> argv;
    for (const std::string& a : spec.command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (files.problem == 0) {
        files.problem = ::posix_spawn(&pid_, spec.command.front().c_str(), &files.actions, nullptr,
                                      argv.data(), environ);
    }
    if (files.problem != 0) {
        pid_ = -1;
        close_pipes();
        return std::strerror(files.problem);
    }
    return {};
}

std::string ChildProcess::read_output() {
    std::string said;
    if (output_ < 0) return said;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n > 0) {
            said.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close_if_open(output_);
    return said;
}

ChildEnd ChildProcess::wait() {
    close_input();
    if (pid_ <= 0) return {ChildEnd::Kind::unknown, ECHILD};
    int status = 0;
    ChildEnd end;
    for (;;) {
        if (::waitpid(pid_, &status, 0) >= 0) {
            if (WIFEXITED(status)) {
                end = {ChildEnd::Kind::exited, WEXITSTATUS(status)};
            } else {
                end = {ChildEnd::Kind::signalled, WTERMSIG(status)};
            }
            break;
        }
        if (errno != EINTR) {
            end = {ChildEnd::Kind::unknown, errno};
            break;
        }
    }
    pid_ = -1;
    close_pipes();
    return end;
}

void ChildProcess::kill() {
    close_pipes();
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace discsim
