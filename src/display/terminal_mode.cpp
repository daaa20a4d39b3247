#include "display/terminal_mode.h"

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace discsim {

namespace {

// The signals whose default action ends the process and that can be caught; the real-time
// signals, whose numbers are known only at run time, are added to these.
constexpr int ending_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// What the handlers read. `found` is written only while they are blocked on this thread, and
// every other thread of the program blocks them for good (see the presentation thread).
int tty = -1;
termios found{};                           // the settings to give back
volatile std::sig_atomic_t ours = 0;       // the terminal holds the key-by-key settings
volatile std::sig_atomic_t continued = 0;  // SIGCONT arrived since the last look
bool taken = false;

struct sigaction previous[NSIG];
bool installed[NSIG] = {};
sigset_t handled_signals;  // every signal handled here, and SIGTTOU

void give_back_now() {
    if (ours == 0) return;
    tcsetattr(tty, TCSANOW, &found);
    ours = 0;
}

// Gives the terminal back, then ends the process the way the signal's default would: the signal
// raised again stays pending while this handler runs and is delivered, now with its default
// action, as it returns (a fault recurs at the same instruction instead).
extern "C" void give_back_and_end(int signal_number) {
    give_back_now();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);
}

void handle(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    // One handler at a time, and SIGTTOU held off: the terminal can be given back from the
    // background too.
    action.sa_mask = handled_signals;
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

// Ctrl-Z: gives the terminal back and stops the way SIGTSTP would; once continued, the next look
// sets the terminal again, reading its settings afresh since the shell may have changed them.
extern "C" void give_back_and_stop(int) {
    const int saved_errno = errno;
    give_back_now();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(SIGTSTP, &default_action, nullptr);
    raise(SIGTSTP);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);  // the process stops here
    handle(SIGTSTP, give_back_and_stop);
    continued = 1;
    errno = saved_errno;
}

extern "C" void note_continued(int) {
    continued = 1;
}

void install(int signal_number, void (*handler)(int)) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0) return;
    const bool is_default = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
    if (!is_default) return;
    previous[signal_number] = current;
    handle(signal_number, handler);
    installed[signal_number] = true;
}

template <typename Each>
void for_each_ending_signal(Each each) {
    for (const int s : ending_signals)
        each(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        each(s);
}

// Keeps the handlers off this thread while the shared state changes.
class HandlersHeldOff {
  public:
    HandlersHeldOff() { pthread_sigmask(SIG_BLOCK, &handled_signals, &before_); }
    ~HandlersHeldOff() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    HandlersHeldOff(const HandlersHeldOff&) = delete;
    HandlersHeldOff& operator=(const HandlersHeldOff&) = delete;

  private:
    sigset_t before_;
};

// Key by key, without echo, a read returning at once with what is there; ISIG stays on so that
// the interrupt and suspend keys still work.
termios key_by_key(termios settings) {
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    return settings;
}

// A terminal that is not the program's controlling terminal has no foreground to wait for.
bool in_foreground() {
    const pid_t foreground = tcgetpgrp(tty);
    return foreground == getpgrp() || (foreground == -1 && errno == ENOTTY);
}

}  // namespace

void take_terminal(int fd) {
    give_terminal_back();
    sigemptyset(&handled_signals);
    for_each_ending_signal([](int s) { sigaddset(&handled_signals, s); });
    sigaddset(&handled_signals, SIGTSTP);
    sigaddset(&handled_signals, SIGCONT);
    sigaddset(&handled_signals, SIGTTOU);
    {
        const HandlersHeldOff held;
        tty = fd;
        ours = 0;
        continued = 0;
        taken = true;
        for_each_ending_signal([](int s) { install(s, give_back_and_end); });
        install(SIGTSTP, give_back_and_stop);
        install(SIGCONT, note_continued);
    }
    terminal_ready();
}

bool terminal_ready() {
    if (!taken) return false;
    const bool look_again = continued != 0;
    continued = 0;
    // A job that is not in the foreground may neither read nor change its terminal (either would
    // stop it), and the terminal's keys belong to the foreground job.
    const bool foreground = in_foreground();
    if (foreground && ours != 0 && !look_again) return true;
    if (!foreground && ours == 0) return false;

    const HandlersHeldOff held;
    // Looked at again with the handlers held off: a stop between the two looks may have ended in
    // the background.
    if (!in_foreground()) {
        // Another job took the foreground without stopping this one: it gets the terminal as it
        // was (SIGTTOU, held off, would otherwise stop this job).
        give_back_now();
        return false;
    }
    // Given back before a stop, the terminal may have been changed since: its settings now are
    // the ones to give back. Still switched (a stop that could not be caught), they stay as found.
    if (ours == 0 && tcgetattr(tty, &found) != 0) return false;
    const termios settings = key_by_key(found);
    if (tcsetattr(tty, TCSANOW, &settings) != 0) return false;
    ours = 1;
    return true;
}

void give_terminal_back() {
    if (!taken) return;
    const HandlersHeldOff held;
    give_back_now();
    for (int s = 1; s < NSIG; ++s) {
        if (installed[s]) sigaction(s, &previous[s], nullptr);
        installed[s] = false;
    }
    taken = false;
}

}  // namespace discsim
