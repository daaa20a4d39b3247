// The child-process helper held to its promises: how a child ended, a program that cannot start,
// the streams the caller chose and no other descriptor of this process.
#include "io/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "io/find_program.h"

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

std::string slurp(std::FILE* f) {
    std::string text;
    std::rewind(f);
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    return text;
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
    EXPECT_EQ(slurp(received), sent);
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

}  // namespace
}  // namespace discsim
