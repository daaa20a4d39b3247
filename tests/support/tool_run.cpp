#include "support/tool_run.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace discsim::testing {

namespace {

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program's path: as given when it names a folder, else the first on this process's PATH.
std::string located(const fs::path& program) {
    const std::string name = program.string();
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate))
            return candidate.string();
    }
    return name;  // execve fails, and the run ends with status 127 as in a shell
}

// This process's environment with each NAME=VALUE of the changes put in place of NAME's own.
std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry)
        entries.emplace_back(*entry);
    for (const std::string& change : changes) {
        const std::string name = change.substr(0, change.find('=') + 1);
        const auto same = std::find_if(entries.begin(), entries.end(), [&](const std::string& e) {
            return e.compare(0, name.size(), name) == 0;
        });
        if (same != entries.end()) {
            *same = change;
        } else {
            entries.push_back(change);
        }
    }
    return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

int opened(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + path.string() + ": " + std::strerror(errno));
    }
    return fd;
}

// A folder of the run's own for its captured streams, removed with the object.
struct Scratch {
    Scratch() {
        std::string name = (fs::temp_directory_path() / "discsim-run-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a folder");
        path = name;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    fs::path path;
};

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void become(const char* program, char* const* argv, char* const* envp,
                         const char* folder, const int streams[3], const RunOptions& options) {
    // A session of its own, without a controlling terminal: nothing the program (or a helper it
    // starts) does can read, change or stop the terminal the tests run on, and no signal meant
    // for the tests' process group reaches it.
    if (::setsid() < 0) ::_exit(127);
    for (int fd = 0; fd < 3; ++fd) {
        if (::dup2(streams[fd], fd) < 0) ::_exit(127);
    }
    if (*folder != '\0' && ::chdir(folder) != 0) ::_exit(127);
    if (options.file_size_limit) {
        const rlimit limit{*options.file_size_limit, *options.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    ::signal(SIGXFSZ, options.ignore_file_size_signal ? SIG_IGN : SIG_DFL);
    // As from an interactive shell: a test run as a background job (of a script, of ctest under
    // one) would otherwise hand down interrupt and quit ignored.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGQUIT, SIG_DFL);
    if (options.user && (::setgroups(0, nullptr) != 0 || ::setgid(options.user->second) != 0 ||
                         ::setuid(options.user->first) != 0))
        ::_exit(127);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(program, argv, envp);
    ::_exit(127);
}

// Waits for the child's end, killing it once the timeout has passed.
int wait_for(pid_t child, std::chrono::seconds timeout, bool& timed_out) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(1);
    int raw = 0;
    for (;;) {
        const pid_t ended = ::waitpid(child, &raw, timeout.count() > 0 ? WNOHANG : 0);
        if (ended == child) return raw;
        if (ended < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
        if (ended == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(child, SIGKILL);
                timed_out = true;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
    }
}

}  // namespace

RunResult run_program(const fs::path& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
    const Scratch scratch;
    const fs::path out_path =
        options.output_file.empty() ? scratch.path / "stdout" : options.output_file;
    const fs::path err_path = scratch.path / "stderr";
    const fs::path in_path = options.input ? scratch.path / "stdin" : fs::path("/dev/null");
    if (options.input) std::ofstream(in_path, std::ios::binary) << *options.input;

    const std::string path = located(program);
    std::vector<std::string> argv_texts{path};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<std::string> env_texts = environment_with(options.environment);
    const std::vector<char*> argv = pointers_to(argv_texts);
    const std::vector<char*> envp = pointers_to(env_texts);
    const std::string folder = options.folder.string();

    const int streams[3] = {opened(in_path, O_RDONLY),
                            opened(out_path, O_WRONLY | O_CREAT | O_TRUNC),
                            opened(err_path, O_WRONLY | O_CREAT | O_TRUNC)};
    const pid_t child = ::fork();
    if (child == 0)
        become(path.c_str(), argv.data(), envp.data(), folder.c_str(), streams, options);
    for (const int fd : streams)
        ::close(fd);
    if (child < 0) throw std::runtime_error("fork failed");

    RunResult result;
    if (options.meanwhile) options.meanwhile(child);
    const int raw = wait_for(child, options.timeout, result.timed_out);
    if (WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) result.signal = WTERMSIG(raw);
    // Read by name: a run told to write "/dev/stdout" may have put a new file in its place.
    if (fs::is_regular_file(out_path)) result.out = bytes_of(out_path);
    result.err = bytes_of(err_path);
    return result;
}

RunResult run_tool(const std::vector<std::string>& args, const RunOptions& options) {
    return run_program(DISCSIM_HEADLESS, args, options);
}

std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> result;
    for (std::size_t start = 0; start <= line.size();) {
        const std::size_t end = std::min(line.find(' ', start), line.size());
        if (end > start) result.emplace_back(line.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::string shown(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) {
        if (!text.empty()) text += ' ';
        const bool plain = !arg.empty() && arg.find_first_of(" \t\n'\"\\$") == std::string::npos;
        text += plain ? arg : "'" + arg + "'";
    }
    return text;
}

}  // namespace discsim::testing
