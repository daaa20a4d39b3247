// The child-process helper held to its promises: how a child ended, a program that cannot start,
// the streams the caller chose and no other descriptor of this process, a child killed with its
// group when it makes no progress, and none outliving this process.
#include "io/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "io/find_program.h"
#include "support/files.h"

namespace discsim {
namespace {

namespace fs = std::filesystem;

std::string program(const char* name) {
    const auto found = find_program(name);
    return found ? *found : std::string("/bin/") + name;
}

// `sh -c script` with its stdout (and stderr, unless told otherwise) on a pipe.
ChildSpec shell(const std::string& script) {
    ChildSpec spec;
    spec.command = {program("sh"), "-c", script};
    spec.output = ChildStream::pipe();
    spec.errors = ChildStream::same_as_output();
    return spec;
}

TEST(ChildProcess, TellsHowTheChildEnded) {
    struct Case {
        const char* script;
        ChildEnd::Kind kind;
        int number;
        const char* words;
    };
    const Case cases[] = {
        {"exit 0", ChildEnd::Kind::exited, 0, "exit status 0"},
        {"exit 3", ChildEnd::Kind::exited, 3, "exit status 3"},
        {"exit 255", ChildEnd::Kind::exited, 255, "exit status 255"},
        // Ended by a signal after saying nothing wrong: never a success.
        {"kill -KILL $$", ChildEnd::Kind::signalled, SIGKILL, "killed by signal 9"},
        {"kill -TERM $$", ChildEnd::Kind::signalled, SIGTERM, "killed by signal 15"},
    };
    for (const Case& c : cases) {
        ChildProcess child;
        ASSERT_EQ(child.start(shell(c.script)), "") << c.script;
        EXPECT_TRUE(child.running()) << c.script;
        const ChildEnd end = child.wait();
        EXPECT_FALSE(child.running()) << c.script;
        EXPECT_EQ(end.kind, c.kind) << c.script;
        EXPECT_EQ(end.number, c.number) << c.script;
        EXPECT_EQ(end.succeeded(), c.kind == ChildEnd::Kind::exited && c.number == 0) << c.script;
        EXPECT_EQ(describe(end), c.words) << c.script;
    }
}

TEST(ChildProcess, AProgramThatCannotStartIsAReasonNotAChild) {
    const fs::path dir = fs::path(::testing::TempDir()) / "child_process_cannot_start";
    fs::create_directories(dir);
    const fs::path not_executable = dir / "not_executable";
    std::FILE* f = std::fopen(not_executable.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("#!/bin/sh\nexit 0\n", f);
    std::fclose(f);
    fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {(dir / "missing").string(), "No such file or directory"},
        {not_executable.string(), "Permission denied"},
        {dir.string(), "Permission denied"},
    };
    for (const Case& c : cases) {
        ChildProcess child;
        ChildSpec spec;
        spec.command = {c.path, "argument"};
        spec.input = ChildStream::pipe();
        spec.output = ChildStream::pipe();
        EXPECT_EQ(child.start(spec), c.reason) << c.path;
        EXPECT_FALSE(child.running()) << c.path;
        EXPECT_EQ(child.input(), -1) << c.path;
        EXPECT_EQ(child.read_output(), "") << c.path;
        EXPECT_FALSE(child.wait().succeeded()) << c.path;
    }
    // A folder that is missing leaves no child either.
    ChildSpec in_missing_folder = shell("exit 0");
    in_missing_folder.folder = (dir / "no_such_folder").string();
    ChildProcess child;
    EXPECT_EQ(child.start(in_missing_folder), "No such file or directory");
    EXPECT_FALSE(child.running());
}

// The descriptors the child has, by number, as it lists them itself.
std::set<std::string> descriptors_of_child() {
    ChildSpec spec;
    spec.command = {program("ls"), "/proc/self/fd"};
    spec.output = ChildStream::pipe();
    ChildProcess child;
    EXPECT_EQ(child.start(spec), "");
    std::istringstream listed(child.read_output());
    EXPECT_TRUE(child.wait().succeeded());
    std::set<std::string> numbers;
    for (std::string line; std::getline(listed, line);)
        numbers.insert(line);
    return numbers;
}

TEST(ChildProcess, HandsDownOnlyTheStandardStreams) {
    // Descriptors this process leaves open across exec: a pipe and a file, neither close-on-exec.
    int leaky[2];
    ASSERT_EQ(::pipe(leaky), 0);
    const int file = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(file, 0);
    // 0, 1 and 2, and 3: the folder ls reads. Anything handed down would take 3 and push it on.
    EXPECT_EQ(descriptors_of_child(), (std::set<std::string>{"0", "1", "2", "3"}));

    // A child with a pipe on its stdin does not hold the write end of the caller's other pipe:
    // with the caller's copy closed, the reader sees the end at once.
    ChildProcess reader;
    ChildSpec spec;
    spec.command = {program("cat")};
    spec.input = ChildStream::pipe();
    ASSERT_EQ(reader.start(spec), "");
    ::close(leaky[1]);
    ASSERT_EQ(::fcntl(leaky[0], F_SETFL, O_NONBLOCK), 0);
    char byte = 0;
    const ssize_t n = ::read(leaky[0], &byte, 1);
    EXPECT_EQ(n, 0) << "the child holds the write end (read gave " << n << ", errno " << errno
                    << ")";
    EXPECT_TRUE(reader.wait().succeeded());
    ::close(leaky[0]);
    ::close(file);
}

TEST(ChildProcess, WritesToTheInputPipeArriveInOrder) {
    // More than a pipe holds, so that the child must read while the caller still writes.
    std::string sent;
    for (int i = 0; sent.size() < 300000; ++i)
        sent += "line " + std::to_string(i) + "\n";
    std::FILE* received = std::tmpfile();
    ASSERT_NE(received, nullptr);
    ChildSpec spec;
    spec.command = {program("cat")};
    spec.input = ChildStream::pipe();
    spec.output = ChildStream::descriptor(::fileno(received));
    ChildProcess child;
    ASSERT_EQ(child.start(spec), "");
    ASSERT_GE(child.input(), 0);
    std::size_t done = 0;
    while (done < sent.size()) {
        const ssize_t n = ::write(child.input(), sent.data() + done, sent.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ASSERT_GT(n, 0) << std::strerror(errno);
        done += static_cast<std::size_t>(n);
    }
    // Waiting closes the pipe first: cat sees the end of its input and ends.
    EXPECT_TRUE(child.wait().succeeded());
    EXPECT_EQ(child.input(), -1);
    // The caller's own descriptor stays open and its.
    EXPECT_EQ(testing::read_stream(received), sent);
    std::fclose(received);
}

TEST(ChildProcess, SendsEachOutputStreamWhereAsked) {
    const std::string script = "echo out; echo err >&2; cat; exit 0";
    struct Case {
        ChildStream errors;
        const char* read;
    };
    const Case cases[] = {
        {ChildStream::same_as_output(), "out\nerr\n"},
        {ChildStream::null_device(), "out\n"},
    };
    for (const Case& c : cases) {
        ChildSpec spec = shell(script);
        spec.errors = c.errors;
        ChildProcess child;
        ASSERT_EQ(child.start(spec), "");
        EXPECT_EQ(child.input(), -1);  // stdin is /dev/null: cat reads nothing and ends
        EXPECT_EQ(child.read_output(), c.read);
        EXPECT_TRUE(child.wait().succeeded());
    }
    // Output to /dev/null is writable: the shell's echo succeeds.
    ChildSpec quiet = shell("echo out && echo err >&2");
    quiet.output = ChildStream::null_device();
    quiet.errors = ChildStream::null_device();
    ChildProcess child;
    ASSERT_EQ(child.start(quiet), "");
    EXPECT_EQ(child.read_output(), "");
    EXPECT_TRUE(child.wait().succeeded());
}

TEST(ChildProcess, RunsInTheFolderAsked) {
    const fs::path dir = fs::canonical(fs::path(::testing::TempDir())) / "child_process_folder";
    fs::create_directories(dir);
    ChildSpec spec = shell("pwd -P");
    spec.folder = dir.string();
    ChildProcess child;
    ASSERT_EQ(child.start(spec), "");
    EXPECT_EQ(child.read_output(), dir.string() + "\n");
    EXPECT_TRUE(child.wait().succeeded());
}

TEST(ChildProcess, AnAbandonedChildIsKilledAndWaitedFor) {
    pid_t pid = -1;
    {
        ChildSpec spec;
        spec.command = {program("cat")};
        spec.input = ChildStream::pipe();  // cat would wait on it for ever
        ChildProcess child;
        ASSERT_EQ(child.start(spec), "");
        pid = child.pid();
        // The same when kill() is called; here the object goes.
    }
    // Reaped: no zombie left, nothing left to wait for.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    ChildSpec spec;
    spec.command = {program("cat")};
    spec.input = ChildStream::pipe();
    ChildProcess child;
    ASSERT_EQ(child.start(spec), "");
    pid = child.pid();
    child.kill();
    EXPECT_FALSE(child.running());
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ChildProcess, AStartAgainEndsTheChildStillRunning) {
    ChildSpec waits_for_ever;
    waits_for_ever.command = {program("cat")};
    waits_for_ever.input = ChildStream::pipe();
    ChildProcess child;
    ASSERT_EQ(child.start(waits_for_ever), "");
    const pid_t first = child.pid();
    ASSERT_EQ(child.start(shell("echo second")), "");
    EXPECT_NE(child.pid(), first);
    EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), -1) << "the first child was not reaped";
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(child.read_output(), "second\n");
    EXPECT_TRUE(child.wait().succeeded());
}

TEST(ChildProcess, ClosingTheInputIsTheEndOfTheChildsInput) {
    ChildSpec spec;
    spec.command = {program("cat")};
    spec.input = ChildStream::pipe();
    spec.output = ChildStream::pipe();
    ChildProcess child;
    ASSERT_EQ(child.start(spec), "");
    ASSERT_EQ(::write(child.input(), "abc", 3), 3);
    child.close_input();
    EXPECT_EQ(child.input(), -1);
    EXPECT_EQ(child.read_output(), "abc");  // cat saw the end, wrote all and closed its output
    EXPECT_TRUE(child.wait().succeeded());
}

TEST(ChildProcess, WritingToAChildThatEndedFailsWithABrokenPipe) {
    ChildSpec spec;
    spec.command = {program("true")};
    spec.input = ChildStream::pipe();
    ChildProcess child;
    ASSERT_EQ(child.start(spec), "");
    // Until the child is a zombie: ended, not yet waited for.
    const std::string stat = "/proc/" + std::to_string(child.pid()) + "/stat";
    for (int i = 0; i < 5000; ++i) {
        std::FILE* f = std::fopen(stat.c_str(), "r");
        char state = '?';
        if (f != nullptr) {
            std::fscanf(f, "%*d (%*[^)]) %c", &state);
            std::fclose(f);
        }
        if (state == 'Z') break;
        ::usleep(1000);
    }
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    errno = 0;
    EXPECT_EQ(::write(child.input(), "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_TRUE(child.wait().succeeded());
}

// Blocked and ignored signals among the standard ones (1 to 31; the C library keeps 32 and 33
// for itself), bit n - 1 for signal n, as /proc tells them.
struct SignalMasks {
    unsigned long blocked = 0;
    unsigned long ignored = 0;
    bool operator==(const SignalMasks&) const = default;
};

SignalMasks masks_in(const std::string& status) {
    SignalMasks m;
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);) {
        const unsigned long bits = std::strtoul(line.c_str() + line.find(':') + 1, nullptr, 16);
        if (line.rfind("SigBlk:", 0) == 0) m.blocked = bits & 0x7FFFFFFFul;
        if (line.rfind("SigIgn:", 0) == 0) m.ignored = bits & 0x7FFFFFFFul;
    }
    return m;
}

SignalMasks masks_of_this_thread() {
    std::FILE* f = std::fopen("/proc/thread-self/status", "r");
    EXPECT_NE(f, nullptr);
    const std::string status = f != nullptr ? testing::read_stream(f) : std::string();
    if (f != nullptr) std::fclose(f);
    return masks_in(status);
}

// The child's, as it reads them itself.
SignalMasks masks_of_child() {
    ChildSpec spec;
    spec.command = {program("grep"), "-E", "^Sig(Blk|Ign):", "/proc/self/status"};
    spec.output = ChildStream::pipe();
    ChildProcess child;
    EXPECT_EQ(child.start(spec), "");
    const std::string status = child.read_output();
    EXPECT_TRUE(child.wait().succeeded());
    return masks_in(status);
}

TEST(ChildProcess, TheChildBlocksAndIgnoresTheSignalsThisThreadDoes) {
    // As across exec: what this thread blocks stays blocked and what it ignores stays ignored,
    // and nothing else (a handler of this process's is no handler in the child, and the
    // signals the helper holds back while it starts the child are not held back there).
    sigset_t blocked;
    sigemptyset(&blocked);
    sigset_t previous_mask;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &blocked, &previous_mask), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction handle {};
    handle.sa_handler = [](int) {};
    struct sigaction previous_usr2 {};
    struct sigaction previous_hup {};
    ::sigaction(SIGUSR2, &ignore, &previous_usr2);
    ::sigaction(SIGHUP, &handle, &previous_hup);
    const SignalMasks nothing_blocked_here = masks_of_this_thread();
    const SignalMasks nothing_blocked = masks_of_child();
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &blocked, nullptr), 0);
    const SignalMasks usr1_blocked_here = masks_of_this_thread();
    const SignalMasks usr1_blocked = masks_of_child();
    ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    ::sigaction(SIGUSR2, &previous_usr2, nullptr);
    ::sigaction(SIGHUP, &previous_hup, nullptr);
    EXPECT_TRUE(nothing_blocked == nothing_blocked_here);
    EXPECT_TRUE(usr1_blocked == usr1_blocked_here);
    // SIGUSR1 (10) is bit 0x200, SIGUSR2 (12) 0x800, SIGHUP (1) 0x1.
    EXPECT_EQ(nothing_blocked.blocked, 0ul);
    EXPECT_EQ(usr1_blocked.blocked, 0x200ul);
    EXPECT_EQ(usr1_blocked.ignored & 0x801ul, 0x800ul);
}

// True once no process `pid` runs: gone, or a zombie that nobody has waited for yet.
bool ended(pid_t pid) {
    std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (stat == nullptr) return true;
    char text[512] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    const char* close = std::strrchr(text, ')');
    return n == 0 || close == nullptr || close[1] == '\0' || close[2] == 'Z' || close[2] == 'X';
}

// Waits up to ten seconds for the process to end.
bool ends_soon(pid_t pid) {
    for (int i = 0; i < 1000 && !ended(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ended(pid);
}

using std::chrono::milliseconds;

TEST(ChildProcess, AChildThatMakesNoProgressIsKilledWithItsGroup) {
    const fs::path dir = fs::path(::testing::TempDir()) / "child_process_quiet";
    fs::create_directories(dir);
    const fs::path pid_file = dir / "grandchild";
    fs::remove(pid_file);
    // Quiet: it sleeps, and so does the grandchild it leaves holding its output.
    ChildProcess child;
    ASSERT_EQ(child.start(shell("sleep 60 & echo $! > " + pid_file.string() + "; wait")), "");
    child.limit_quiet(milliseconds(300));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(child.read_output(), "");
    const ChildEnd end = child.wait();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(end.kind, ChildEnd::Kind::stalled);
    EXPECT_EQ(end.number, 300);
    EXPECT_FALSE(end.succeeded());
    EXPECT_EQ(describe(end), "made no progress for 0.3 s and was killed");
    std::FILE* f = std::fopen(pid_file.c_str(), "r");
    ASSERT_NE(f, nullptr);
    int grandchild = 0;
    ASSERT_EQ(std::fscanf(f, "%d", &grandchild), 1);
    std::fclose(f);
    EXPECT_TRUE(ends_soon(grandchild)) << "the grandchild " << grandchild << " lives on";
}

TEST(ChildProcess, AChildThatWorksOrSpeaksIsNotKilled) {
    struct Case {
        const char* what;
        const char* script;
        const char* said;
    };
    const Case cases[] = {
        // Quiet, but busy for several times the limit.
        {"busy",
         "end=$(($(date +%s%N) / 1000000 + 1500)); "
         "while [ $(($(date +%s%N) / 1000000)) -lt $end ]; do :; done; echo done",
         "done\n"},
        // Idle for most of the time, but saying something well within the limit each time.
        {"talking", "for i in 1 2 3 4 5 6; do echo $i; sleep 0.1; done", "1\n2\n3\n4\n5\n6\n"},
    };
    for (const Case& c : cases) {
        ChildProcess child;
        ASSERT_EQ(child.start(shell(c.script)), "") << c.what;
        child.limit_quiet(milliseconds(400));
        EXPECT_EQ(child.read_output(), c.said) << c.what;
        const ChildEnd end = child.wait();
        EXPECT_TRUE(end.succeeded()) << c.what << ": " << describe(end);
    }
    // Growing a file of the caller's choosing counts too.
    const fs::path grown = fs::path(::testing::TempDir()) / "child_process_grown";
    fs::remove(grown);
    ChildProcess child;
    ASSERT_EQ(child.start(shell("for i in 1 2 3 4 5 6; do echo $i >> " + grown.string() +
                                "; sleep 0.1; done")),
              "");
    child.limit_quiet(milliseconds(400), [&] {
        std::error_code ec;
        const auto size = fs::file_size(grown, ec);
        return ec ? std::uint64_t{0} : static_cast<std::uint64_t>(size);
    });
    EXPECT_TRUE(child.wait().succeeded());
}

// This process's open descriptors, counted.
std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

TEST(ChildProcess, WaitingWithALimitSeesTheEndAndKeepsNoDescriptor) {
    const std::size_t before = open_descriptors();
    // Still running when waited for, so that the wait watches it end: every exit status comes
    // back, and nothing of the watching stays open.
    for (int status = 0; status < 4; ++status) {
        ChildProcess child;
        ChildSpec spec = shell("sleep 0.05; exit " + std::to_string(status));
        spec.output = ChildStream::null_device();
        spec.errors = ChildStream::null_device();
        ASSERT_EQ(child.start(spec), "");
        child.limit_quiet(milliseconds(5000));
        const ChildEnd end = child.wait();
        EXPECT_EQ(end.kind, ChildEnd::Kind::exited) << describe(end);
        EXPECT_EQ(end.number, status);
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST(ChildProcess, WritingToAChildThatStopsReadingEnds) {
    // One that never reads: the pipe fills, and the writer gives up once the limit has passed.
    ChildSpec sleeper;
    sleeper.command = {program("sleep"), "60"};
    sleeper.input = ChildStream::pipe();
    ChildProcess child;
    ASSERT_EQ(child.start(sleeper), "");
    child.limit_quiet(milliseconds(300));
    const std::string frame(4 << 20, 'x');
    EXPECT_EQ(child.write_input(frame.data(), frame.size()), ETIMEDOUT);
    EXPECT_FALSE(child.running());
    EXPECT_EQ(child.wait().kind, ChildEnd::Kind::stalled);

    // One that ends: EPIPE, and this process lives on without a SIGPIPE.
    ChildSpec quitter;
    quitter.command = {program("true")};
    quitter.input = ChildStream::pipe();
    ASSERT_EQ(child.start(quitter), "");
    while (!ended(child.pid()))
        std::this_thread::sleep_for(milliseconds(5));
    EXPECT_EQ(child.write_input(frame.data(), frame.size()), EPIPE);
    EXPECT_TRUE(child.wait().succeeded());
}

TEST(ChildProcess, AChildDiesWithTheProcessThatStartedIt) {
    // A process of its own starts the child and tells its number, then is killed by SIGKILL,
    // which it cannot catch: the kernel kills the child too.
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        ChildSpec spec;
        spec.command = {program("sleep"), "60"};
        ChildProcess child;
        pid_t pid = child.start(spec).empty() ? child.pid() : -1;
        [[maybe_unused]] const ssize_t n = ::write(told[1], &pid, sizeof pid);
        ::pause();
        ::_exit(0);
    }
    ::close(told[1]);
    pid_t child = -1;
    ASSERT_EQ(::read(told[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::close(told[0]);
    ASSERT_GT(child, 0);
    EXPECT_FALSE(ended(child));
    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    EXPECT_TRUE(ends_soon(child)) << "the child " << child << " outlived its parent";
}

}  // namespace
}  // namespace discsim
