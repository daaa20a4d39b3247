#include "io/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/cleanup_on_signal.h"

extern char** environ;

namespace discsim {

namespace {

using std::chrono::milliseconds;

void close_if_open(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The descriptors that become the child's 0, 1 and 2, closed in this process once it has started.
struct ChildFiles {
    std::array<int, 3> sources{-1, -1, -1};
    bool errors_to_output = false;  // the child's 2 is a copy of its 1
    int problem = 0;                // the first error of setting them up

    ChildFiles() = default;
    ~ChildFiles() {
        for (int& fd : sources)
            close_if_open(fd);
    }
    ChildFiles(const ChildFiles&) = delete;
    ChildFiles& operator=(const ChildFiles&) = delete;

    void note(int error_number) {
        if (problem == 0) problem = error_number;
    }

    // fd becomes the child's `target`. A close-on-exec copy numbered 3 or more is handed over,
    // so that placing the child's 0 to 2 cannot overwrite it before it is used.
    void hand_over(int fd, int target) {
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (copy < 0) return note(errno);
        sources[static_cast<std::size_t>(target)] = copy;
    }

    void open_null_device(int target) {
        const int fd = ::open("/dev/null", (target == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        if (fd < 0) return note(errno);
        hand_over(fd, target);
        ::close(fd);
    }
};

// A pipe whose ends are both close-on-exec: no other child started meanwhile gets one.
bool make_pipe(int ends[2], int& problem) {
    if (::pipe2(ends, O_CLOEXEC) == 0) return true;
    problem = errno;
    return false;
}

// What the child needs between fork and exec, all prepared before the fork.
struct Launch {
    const char* program;
    char* const* argv;
    const char* folder;  // empty: stay
    const ChildFiles* files;
    int report;  // the write end of a close-on-exec pipe: the errno of a failed start
    const sigset_t* mask;
    pid_t parent;
};

[[noreturn]] void fail_to_start(const Launch& l, int error_number) {
    [[maybe_unused]] const ssize_t n = ::write(l.report, &error_number, sizeof error_number);
    ::_exit(127);
}

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void become_child(const Launch& l) {
    // No handler of this program runs in the child: every signal not ignored takes its default.
    for (int s = 1; s < NSIG; ++s) {
        struct sigaction current {};
        if (::sigaction(s, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigaction(s, &fallback, nullptr);
    }
    // A group of its own, which a timeout or a fatal signal kills whole.
    ::setpgid(0, 0);
    // Killed when this process dies, even by SIGKILL: no orphan writes on into a temporary.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != l.parent) fail_to_start(l, ESRCH);
    for (int target = 0; target < 3; ++target) {
        const int source = l.files->sources[static_cast<std::size_t>(target)];
        if (source >= 0 && ::dup2(source, target) < 0) fail_to_start(l, errno);
    }
    // After stdout is in place.
    if (l.files->errors_to_output && ::dup2(1, 2) < 0) fail_to_start(l, errno);
    // Nothing else of this process (other outputs' temporaries, our ends of the pipes) leaks in.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        rlimit open_files{};
        ::getrlimit(RLIMIT_NOFILE, &open_files);
        for (rlim_t fd = 3; fd < open_files.rlim_cur && fd < 65536; ++fd)
            ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
    if (*l.folder != '\0' && ::chdir(l.folder) != 0) fail_to_start(l, errno);
    ::sigprocmask(SIG_SETMASK, l.mask, nullptr);
    ::execve(l.program, l.argv, environ);
    fail_to_start(l, errno);
}

// The CPU time the process has used, with that of its children it has waited for, in clock
// ticks; 0 when it cannot be read.
std::uint64_t cpu_ticks(pid_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    // The name, in parentheses, may hold spaces: the fields are counted after its end. The state
    // is the third field; utime, stime, cutime and cstime the 14th to 17th.
    const char* p = std::strrchr(text, ')');
    if (p == nullptr) return 0;
    ++p;
    std::uint64_t ticks = 0;
    for (int field = 3; field <= 17; ++field) {
        char* end = nullptr;
        while (*p == ' ')
            ++p;
        if (field >= 14) {
            ticks += std::strtoull(p, &end, 10);
            p = end;
        } else {
            while (*p != ' ' && *p != '\0')
                ++p;
        }
    }
    return ticks;
}

}  // namespace

std::string describe(const ChildEnd& end) {
    switch (end.kind) {
        case ChildEnd::Kind::exited:
            return "exit status " + std::to_string(end.number);
        case ChildEnd::Kind::signalled:
            return "killed by signal " + std::to_string(end.number);
        case ChildEnd::Kind::stalled: {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", end.number / 1000.0);
            return std::string("made no progress for ") + seconds + " s and was killed";
        }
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
    stalled_ = false;
    end_ = {ChildEnd::Kind::unknown, ECHILD};
    if (spec.command.empty() || spec.input.kind == ChildStream::Kind::same_as_output ||
        spec.output.kind == ChildStream::Kind::same_as_output ||
        spec.errors.kind == ChildStream::Kind::pipe)
        return std::strerror(EINVAL);

    ChildFiles files;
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
                files.errors_to_output = true;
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
    int report[2] = {-1, -1};
    if (files.problem == 0) make_pipe(report, files.problem);
    if (files.problem != 0) {
        close_pipes();
        return std::strerror(files.problem);
    }

    std::vector<char*> argv;
    for (const std::string& a : spec.command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Every signal held from before the fork until the child is in the table that a fatal signal
    // reads, so that none can leave it running unseen; the child takes back this mask.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const Launch launch{spec.command.front().c_str(),
                        argv.data(),
                        spec.folder.c_str(),
                        &files,
                        report[1],
                        &previous,
                        ::getpid()};
    const pid_t pid = ::fork();
    if (pid == 0) become_child(launch);
    int problem = pid < 0 ? errno : 0;
    if (pid > 0) {
        ::setpgid(pid, pid);  // as the child does, whichever runs first
        signal_slot_ = kill_on_signal(pid);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[1]);
    if (pid > 0) {
        // The report pipe closes at exec: nothing read means the program started.
        ssize_t n = 0;
        while ((n = ::read(report[0], &problem, sizeof problem)) < 0 && errno == EINTR) {
        }
        if (n != static_cast<ssize_t>(sizeof problem)) problem = 0;
    }
    ::close(report[0]);
    if (problem != 0) {
        if (pid > 0) {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            forget_helper_on_signal(signal_slot_);
            signal_slot_ = -1;
        }
        pid_ = -1;
        close_pipes();
        return std::strerror(problem);
    }
    pid_ = pid;
    piped_bytes_ = 0;
    last_sign_ = 0;
    last_progress_ = std::chrono::steady_clock::now();
    return {};
}

void ChildProcess::limit_quiet(milliseconds limit, ProgressSign sign) {
    quiet_limit_ = limit;
    sign_ = std::move(sign);
    last_progress_ = std::chrono::steady_clock::now();
}

bool ChildProcess::still_going() {
    if (quiet_limit_.count() <= 0 || pid_ <= 0) return pid_ > 0;
    const std::uint64_t sign = cpu_ticks(pid_) + piped_bytes_ + (sign_ ? sign_() : 0);
    const auto now = std::chrono::steady_clock::now();
    if (sign != last_sign_) {
        last_sign_ = sign;
        last_progress_ = now;
        return true;
    }
    if (now - last_progress_ < quiet_limit_) return true;
    stalled_ = true;
    kill();
    return false;
}

void ChildProcess::wait_for(int fd, short events) {
    // Ticks short enough to keep to the limit, long enough to cost nothing.
    const auto tick = std::max(milliseconds(1), std::min(milliseconds(100), quiet_limit_ / 4));
    pollfd ready{fd, events, 0};
    ::poll(&ready, fd >= 0 ? 1 : 0, static_cast<int>(tick.count()));
}

int ChildProcess::write_input(const void* data, std::size_t size) {
    if (input_ < 0) return EPIPE;
    // SIGPIPE is held back while writing, so that the child ending early shows here as EPIPE and
    // not as the death of this process; the pending signal is then taken away again.
    sigset_t pipe_signal;
    sigset_t previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    // Without blocking, so that a child that stops reading is seen to make no progress.
    const int flags = ::fcntl(input_, F_GETFL);
    if (quiet_limit_.count() > 0) ::fcntl(input_, F_SETFL, flags | O_NONBLOCK);
    const char* bytes = static_cast<const char*>(data);
    std::size_t left = size;
    int problem = 0;
    while (left > 0 && problem == 0) {
        const ssize_t n = ::write(input_, bytes, left);
        if (n > 0) {
            bytes += n;
            left -= static_cast<std::size_t>(n);
            piped_bytes_ += static_cast<std::uint64_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            wait_for(input_, POLLOUT);
            if (!still_going()) problem = ETIMEDOUT;
        } else if (n == 0 || errno != EINTR) {
            problem = n < 0 ? errno : EIO;
        }
    }
    if (input_ >= 0) ::fcntl(input_, F_SETFL, flags);
    if (problem == EPIPE) {
        const timespec no_wait{};
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return problem;
}

std::string ChildProcess::read_output() {
    std::string said;
    char buffer[4096];
    while (output_ >= 0) {
        if (quiet_limit_.count() > 0) {
            pollfd ready{output_, POLLIN, 0};
            if (::poll(&ready, 1, 0) == 0) {
                wait_for(output_, POLLIN);
                if (!still_going()) break;
                continue;
            }
        }
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n > 0) {
            said.append(buffer, static_cast<std::size_t>(n));
            piped_bytes_ += static_cast<std::uint64_t>(n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close_if_open(output_);
    return said;
}

void ChildProcess::reap(int status) {
    if (WIFEXITED(status)) {
        end_ = {ChildEnd::Kind::exited, WEXITSTATUS(status)};
    } else {
        end_ = {ChildEnd::Kind::signalled, WTERMSIG(status)};
    }
    forget_helper_on_signal(signal_slot_);
    signal_slot_ = -1;
    pid_ = -1;
}

ChildEnd ChildProcess::wait() {
    close_input();
    const bool limited = quiet_limit_.count() > 0;
    // Readable the moment the child ends, so that its end is seen at once and not up to a tick
    // later (it closes its pipes a little before it can be waited for); without it, ticks.
    int ended_fd = limited && pid_ > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)) : -1;
    while (pid_ > 0) {
        int status = 0;
        const pid_t ended = ::waitpid(pid_, &status, limited ? WNOHANG : 0);
        if (ended == pid_) {
            reap(status);
        } else if (ended < 0 && errno != EINTR) {
            end_ = {ChildEnd::Kind::unknown, errno};
            forget_helper_on_signal(signal_slot_);
            signal_slot_ = -1;
            pid_ = -1;
        } else if (ended == 0) {
            wait_for(ended_fd, POLLIN);
            still_going();
        }
    }
    close_if_open(ended_fd);
    close_pipes();
    const ChildEnd end = end_;
    end_ = {ChildEnd::Kind::unknown, ECHILD};
    return end;
}

void ChildProcess::kill() {
    close_pipes();
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    forget_helper_on_signal(signal_slot_);
    signal_slot_ = -1;
    pid_ = -1;
    end_ = stalled_ ? ChildEnd{ChildEnd::Kind::stalled, static_cast<int>(quiet_limit_.count())}
                    : ChildEnd{ChildEnd::Kind::unknown, ECHILD};
}

}  // namespace discsim
