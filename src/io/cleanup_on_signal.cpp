#include "io/cleanup_on_signal.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace discsim {

namespace {

// Signals whose default action ends the process and which a handler may catch.
constexpr std::array fatal_signals{SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM, SIGUSR1,
                                   SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGABRT};

struct Slot {
    char path[PATH_MAX];
    bool folder;
    // Set last when a slot is filled, cleared first when it is emptied: the handler reads only
    // complete paths.
    std::atomic<bool> used;
};
static_assert(std::atomic<bool>::is_always_lock_free);

// A run writes a handful of files; room for many more outputs than that.
constexpr int slot_count = 64;
Slot slots[slot_count];

// A run starts a helper or two at a time.
constexpr int helper_count = 8;
std::atomic<pid_t> helpers[helper_count];
static_assert(std::atomic<pid_t>::is_always_lock_free);

char farewell[256];
std::atomic<std::size_t> farewell_size{0};

void clean_up_and_end(int signal_number) {
    // Helpers first, each waited for, so that none writes into a temporary once it is removed.
    for (auto& helper : helpers) {
        const pid_t pid = helper.load();
        if (pid <= 0) continue;
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    // Files next: a folder can only be removed once it is empty.
    for (const bool folders : {false, true}) {
        for (int i = slot_count - 1; i >= 0; --i) {
            Slot& s = slots[i];
            if (!s.used.load() || s.folder != folders) continue;
            if (folders) {
                ::rmdir(s.path);
            } else {
                ::unlink(s.path);
            }
        }
    }
    const std::size_t n = farewell_size.load();
    if (n > 0) {
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, farewell, n);
    }
    // End as the signal would have ended the program without this handler.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signal_number);
    ::_exit(128 + signal_number);  // only if the default action did not end the process
}

}  // namespace

void install_signal_cleanup() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (const int signal_number : fatal_signals) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) != 0) continue;
        // A signal the program was started ignoring (nohup, say) stays ignored.
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = clean_up_and_end;
        // Block the other fatal signals while cleaning, so a second one cannot cut it short.
        sigemptyset(&action.sa_mask);
        for (const int other : fatal_signals)
            sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal_number, &action, nullptr);
    }
}

SignalsHeld::SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : fatal_signals)
        sigaddset(&held, signal_number);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeld::~SignalsHeld() {
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int remove_on_signal(std::string_view path, bool folder) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < slot_count; ++i) {
        Slot& s = slots[i];
        if (s.used.load()) continue;
        std::memcpy(s.path, path.data(), path.size());
        s.path[path.size()] = '\0';
        s.folder = folder;
        s.used.store(true);
        return i;
    }
    return -1;
}

void forget_on_signal(int slot) {
    if (slot >= 0 && slot < slot_count) slots[slot].used.store(false);
}

int kill_on_signal(pid_t helper) {
    for (int i = 0; i < helper_count; ++i) {
        pid_t empty = 0;
        if (helpers[i].compare_exchange_strong(empty, helper)) return i;
    }
    return -1;
}

void forget_helper_on_signal(int slot) {
    if (slot >= 0 && slot < helper_count) helpers[slot].store(0);
}

void set_signal_farewell(std::string_view text) {
    farewell_size.store(0);
    const std::size_t n = std::min(text.size(), sizeof farewell);
    std::memcpy(farewell, text.data(), n);
    farewell_size.store(n);
}

}  // namespace discsim
