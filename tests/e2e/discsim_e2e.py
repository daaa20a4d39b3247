#!/usr/bin/env python3
"""End-to-end tests of the built discsim window program, as a user sees it.

Each case starts its own virtual X server (Xvfb) where it needs one, drives the program with
xdotool, looks at it with xwininfo, xprop and ImageMagick's import, and stops everything it
started. Every program runs in a session of its own, on a pseudo-terminal of the case's own where
it needs a terminal: nothing here reads, changes or signals the terminal the tests were started
from. Run one case: discsim_e2e.py CASE --discsim PATH [--send-close PATH] [--count-presents PATH]
[--key-echo PATH]; `--list` prints the cases.
`screenshot OUT.png` saves a picture of the running window instead.
"""

import fcntl
import os
import pty
import resource
import select
import signal
import subprocess
import sys
import termios
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from discsim_testing import Failure, check, parse_case, report, run, wait_for  # noqa: E402

WIDTH, HEIGHT = 1280, 768
SCREEN_W, SCREEN_H = 1600, 1000
RED, WHITE, CYAN = (255, 0, 0), (255, 255, 255), (0, 255, 255)
CENTRE = [(640, 384), (641, 384), (640, 385), (641, 385)]
SOURCE = [(570, 384), (571, 384), (570, 385), (571, 385)]

args = None


def no_display_env():
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
        env.pop(name, None)
    return env


class Xvfb:
    """A virtual X server on a free display number that it picks itself (-displayfd). -noreset
    keeps it from resetting whenever its last client leaves, which would make the next client
    that connects in that moment find no display."""

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24",
             "-noreset", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_fd], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_fd, 16) if ready else b""
            if not chunk:
                os.close(read_fd)
                self.process.kill()
                raise Failure("Xvfb did not start")
            number += chunk
        os.close(read_fd)
        self.env = dict(os.environ)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.pop("SDL_VIDEODRIVER", None)
        self.env["DISPLAY"] = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def run(self, *command, timeout=30):
        return run(*command, env=self.env, timeout=timeout, text=False)


class Program:
    """The program under test (or another one, by its path); killed at the end of its block if it
    is still running. It runs in a session of its own unless preexec_fn makes one for it."""

    def __init__(self, env, stdin=subprocess.DEVNULL, command=None, **popen):
        if "preexec_fn" not in popen:
            popen["start_new_session"] = True
        self.process = subprocess.Popen([command or args.discsim], env=env, stdin=stdin,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, **popen)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
        if self.process.stdin is not None and self.process.stdin.closed:
            self.process.stdin = None
        self.process.communicate()

    def running(self):
        return self.process.poll() is None

    def ends_with(self, timeout, stderr_lines=()):
        """Waits for the end; returns the exit status (negative: the signal) and checks that
        nothing was written to the terminal but the given lines on stderr, each named by a part of
        its text."""
        try:
            out, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"still running {timeout} s later")
        lines = err.decode(errors="replace").splitlines(keepends=True)
        expected = len(lines) == len(stderr_lines) and all(
            part in line and line.endswith("\n") for part, line in zip(stderr_lines, lines))
        check(out == b"" and expected, f"wrote to the terminal: {out!r} {err!r}")
        return self.process.returncode

    def stays_running(self, seconds):
        time.sleep(seconds)
        check(self.running(), f"ended with status {self.process.returncode}")


def find_window(x, title="discsim"):
    def search():
        found = x.run("xdotool", "search", "--name", f"^{title}$")
        ids = found.stdout.split()
        return ids[0].decode() if found.returncode == 0 and ids else None

    window = wait_for(search, 30, f"the window titled {title}")
    wait_for(lambda: x.run("xdotool", "getwindowfocus").stdout.strip().decode() == window, 10,
             "the window to take the keyboard focus")
    return window


def window_info(x, window):
    info = {}
    for line in x.run("xwininfo", "-id", window).stdout.decode().splitlines():
        key, _, value = line.strip().partition(":")
        info[key.strip()] = value.strip()
    return info


def screenshot(x, window):
    """The window's pixels as {(column, row): (r, g, b)} via a binary 8-bit PPM."""
    shot = x.run("import", "-window", window, "-depth", "8", "ppm:-", timeout=60)
    check(shot.returncode == 0, f"import failed: {shot.stderr.decode()}")
    data = shot.stdout
    fields, pos = [], 0
    while len(fields) < 4:  # magic, width, height, maximum, separated by whitespace
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    check(fields[0] == b"P6" and fields[3] == b"255", f"unexpected picture header {fields}")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos:pos + width * height * 3]
    return width, height, pixels


def pixel(shot, column, row):
    width, _, pixels = shot
    i = (row * width + column) * 3
    return tuple(pixels[i:i + 3])


def count_colour(shot, colour, near=None, radius=None):
    """How many pixels have the colour, and how many of those lie farther than radius from
    near."""
    width, height, pixels = shot
    wanted = bytes(colour)
    total = outside = 0
    i = pixels.find(wanted)
    while i >= 0:
        if i % 3 == 0:
            total += 1
            if near is not None:
                column, row = (i // 3) % width, (i // 3) // width
                if (column - near[0]) ** 2 + (row - near[1]) ** 2 > radius ** 2:
                    outside += 1
            i = pixels.find(wanted, i + 3)
        else:
            i = pixels.find(wanted, i + 1)
    return total, outside


def check_picture(x, window):
    """The markers, thousands of red pixels in a disc around the centre, and white particles
    near the source point."""
    # The window shows the surface as the step draws it: a lit particle passing over the source
    # marker shows white there until the step's end draws the marker again. A picture caught in
    # that moment is taken again; a marker that is never drawn fails every one.
    for attempt in range(5):
        shot = screenshot(x, window)
        if all(pixel(shot, *p) == CYAN for p in SOURCE):
            break
    check(shot[:2] == (WIDTH, HEIGHT), f"picture is {shot[0]} x {shot[1]}")
    for p in CENTRE:
        check(pixel(shot, *p) == WHITE, f"centre marker pixel {p} is {pixel(shot, *p)}")
    for p in SOURCE:
        check(pixel(shot, *p) == CYAN, f"source marker pixel {p} is {pixel(shot, *p)} in 5 pictures")
    reds, far_reds = count_colour(shot, RED, (640, 384), 320)
    check(reds >= 2000, f"only {reds} red pixels")
    check(far_reds == 0, f"{far_reds} red pixels outside the disc")
    # A particle is white within 60 units of the source point, so within 60 pixels of its marker
    # on the screen; the only other white pixels are the four of the centre marker, 70 away.
    whites, far_whites = count_colour(shot, WHITE, (570.5, 384.5), 62)
    check(whites - 4 >= 1, "no white particle near the source point")
    check(far_whites == 4, f"{far_whites - 4} white pixels far from the source point")
    return reds, whites - 4


def escape_ends_it(x, program):
    """Escape ends the program with status 0. The 30 s allowed only catch a program that does not
    end; how soon it ends is the benchmarks' business, not a test's."""
    check(program.running(), "ended before the escape key")
    x.run("xdotool", "key", "Escape")
    sent = time.monotonic()
    status = program.ends_with(timeout=30)
    took = time.monotonic() - sent
    check(status == 0, f"exit status {status}")
    return took


# ---- cases -------------------------------------------------------------------------------------

def case_window_and_picture():
    with Xvfb() as x, Program(x.env) as program:
        window = find_window(x)
        name = x.run("xprop", "-id", window, "WM_NAME").stdout.decode()
        check('"discsim"' in name, f"title {name!r}")
        info = window_info(x, window)
        check(info.get("Width") == str(WIDTH) and info.get("Height") == str(HEIGHT),
              f"drawing area {info.get('Width')} x {info.get('Height')}")
        check(info.get("Absolute upper-left X") == str((SCREEN_W - WIDTH) // 2)
              and info.get("Absolute upper-left Y") == str((SCREEN_H - HEIGHT) // 2),
              "window not centred on the desktop")
        check(info.get("Map State") == "IsViewable", "window not shown")
        hints = x.run("xprop", "-id", window, "WM_NORMAL_HINTS").stdout.decode()
        check(f"minimum size: {WIDTH} by {HEIGHT}" in hints
              and f"maximum size: {WIDTH} by {HEIGHT}" in hints, f"resizable: {hints}")
        time.sleep(1.5)
        reds, whites = check_picture(x, window)
        took = escape_ends_it(x, program)
        print(f"{reds} red and {whites} white particle pixels; ended {took:.3f} s after escape")


def case_other_keys_change_nothing():
    with Xvfb() as x, Program(x.env) as program:
        window = find_window(x)
        for keys in (["space"], ["a", "Z", "q", "1"], ["Up", "Down", "Left", "Right"],
                     ["F1", "F5", "F10", "F12"], ["Home", "End", "Prior", "Next", "Insert",
                                                  "Delete"],
                     ["Return", "Tab", "BackSpace", "ctrl+c", "shift", "alt+x"],
                     ["space"] * 20, ["Up"] * 18):
            x.run("xdotool", "key", "--delay", "5", *keys)
            program.stays_running(0.3)
        program.stays_running(1.0)
        check_picture(x, window)
        # Twenty keys straight before the escape: the queue drops old keys, never the escape.
        x.run("xdotool", "key", "--delay", "0", *(["space"] * 20))
        escape_ends_it(x, program)


def case_close_request_changes_nothing():
    with Xvfb() as x, Program(x.env) as program:
        window = find_window(x)
        protocols = x.run("xprop", "-id", window, "WM_PROTOCOLS").stdout.decode()
        check("WM_DELETE_WINDOW" in protocols, f"no close request protocol: {protocols}")
        for _ in range(3):
            sent = x.run(args.send_close, window)
            check(sent.returncode == 0, f"close request not sent: {sent.stderr.decode()}")
            program.stays_running(0.5)
        program.stays_running(1.0)
        check(window_info(x, window).get("Map State") == "IsViewable", "window closed")
        check_picture(x, window)
        escape_ends_it(x, program)


def case_twenty_starts():
    with Xvfb() as x:
        for start in range(1, 21):
            with Program(x.env) as program:
                find_window(x)
                try:
                    escape_ends_it(x, program)
                except Failure as failure:
                    raise Failure(f"start {start}: {failure}")


def radial_profile(shot):
    """The lit pixels (red or white particles) in each 4-pixel ring around the disc's centre, out
    to 400 pixels."""
    import numpy as np  # here: the cases that never count pixels run without numpy

    width, height, pixels = shot
    image = np.frombuffer(pixels, dtype=np.uint8).reshape(height, width, 3).astype(int)
    lit = (image[:, :, 0] == 255) & ((image[:, :, 2] == 0) | (image.sum(axis=2) == 765))
    rows, columns = np.nonzero(lit)
    rings = (np.hypot(columns - 640.5, rows - 384.5) / 4).astype(int)
    return np.bincount(rings[rings < 100], minlength=100).astype(float)


def profile_distance(a, b):
    """How far apart two ring profiles lie, in units of their counting noise: the mean over the
    rings of (a - b)^2 / (a + b)."""
    used = (a + b) > 0
    return float((((a - b) ** 2)[used] / (a + b)[used]).mean())


def case_two_starts_show_two_discs():
    """Each start seeds itself from the clock, so two starts seconds apart draw two different
    discs. A particle keeps its orbit as it turns, so the rings its pixels fall in, summed over
    several pictures, belong to the disc and not to the moment: the pictures of one start differ
    from each other by sampling alone, those of two starts by their particles' radii as well
    (two discs of one seed would lie as close as one start's pictures)."""
    profiles = []
    with Xvfb() as x:
        for _ in range(2):
            with Program(x.env) as program:
                window = find_window(x)
                shots = []
                for _ in range(6):
                    time.sleep(0.4)
                    shots.append(radial_profile(screenshot(x, window)))
                escape_ends_it(x, program)
            profiles.append(shots)
            time.sleep(1.1)  # the next start reads the clock in another second
    within = max(profile_distance(sum(p[0::2]), sum(p[1::2])) for p in profiles)
    between = profile_distance(sum(profiles[0]), sum(profiles[1]))
    print(f"ring profiles: {within:.2f} apart within a start, {between:.2f} between the starts")
    check(between > 2 * within,
          f"the two starts drew the same disc: their ring profiles lie {between:.2f} apart, "
          f"one start's pictures {within:.2f}")


def case_pictures_reach_the_window_every_10_ms():
    """The window is shown a new picture about every 10 ms. Counted by the X server over two
    seconds: from 25 to 130 a second, bounds wide enough for a machine busy elsewhere, and far
    from the 10 a second of a 100 ms period or the hundreds of a loop that never waits."""
    with Xvfb() as x, Program(x.env) as program:
        window = find_window(x)
        time.sleep(0.5)
        seconds = 2.0
        counted = x.run(args.count_presents, window, str(seconds), timeout=60)
        check(counted.returncode == 0, f"count_presents failed: {counted.stderr.decode()}")
        pictures, reports = counted.stdout.split()
        rate = float(pictures) / seconds
        print(f"{rate:.1f} pictures a second ({reports.decode()} damage reports)")
        check(25 <= rate <= 130, f"{rate:.1f} pictures a second, not one about every 10 ms")
        escape_ends_it(x, program)


# Every key of the window's key table as xdotool names it, and the bytes the program reads: the
# character for keys that type one, 255 and the key's code for the others, nothing for modifiers
# pressed alone.
KEY_TABLE = [
    ("Return", [13]), ("KP_Enter", [13]), ("BackSpace", [8]), ("Tab", [9]),
    ("ctrl+c", [3]), ("ctrl+z", [26]), ("ctrl+a", [1]),
    ("a", [97]), ("shift+a", [65]), ("space", [32]), ("asciitilde", [126]), ("1", [49]),
    ("Up", [255, 72]), ("Down", [255, 80]), ("Left", [255, 75]), ("Right", [255, 77]),
    ("Home", [255, 71]), ("End", [255, 79]), ("Prior", [255, 73]), ("Next", [255, 81]),
    ("Insert", [255, 82]), ("Delete", [255, 83]),
] + [(f"F{n}", [255, 58 + n]) for n in range(1, 11)] + [
    ("F11", [255, 133]), ("F12", [255, 134]), ("alt+F4", [255, 62]),
    ("Shift_L", []), ("Control_L", []), ("Alt_L", []),
    ("Escape", [27]),
]


def case_every_key_of_the_table_arrives():
    """Each key of the table typed into the window reaches poll_key as its bytes, in order, through
    the display library's window thread and key queue (key_echo prints what poll_key returns)."""
    check(args.key_echo, "--key-echo is needed")
    with Xvfb() as x, Program(x.env, command=args.key_echo) as program:
        find_window(x, "key_echo")
        typed = x.run("xdotool", "key", "--delay", "30", *(name for name, _ in KEY_TABLE))
        check(typed.returncode == 0, f"xdotool failed: {typed.stderr.decode()}")
        try:
            out, err = program.process.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            raise Failure("key_echo did not end after the escape key")
        status = program.process.returncode
        check(status == 0, f"key_echo ended with {status}: {err.decode(errors='replace')}")
    got = [[int(b) for b in line.split()] for line in out.decode().splitlines()]
    typed_keys = [(name, codes) for name, codes in KEY_TABLE if codes]
    for (name, codes), line in zip(typed_keys, got):
        check(line == codes, f"{name} arrived as {line}, not {codes}; all keys: {got}")
    check(len(got) == len(typed_keys), f"{len(got)} keys arrived for {len(typed_keys)}: {got}")


def case_no_display_pipe():
    env = no_display_env()
    # The escape byte ends it, after other bytes that do not.
    with Program(env, stdin=subprocess.PIPE) as program:
        program.stays_running(1.0)
        program.process.stdin.write(b" a\xff")
        program.process.stdin.flush()
        program.stays_running(0.5)
        program.process.stdin.write(b"\x1b")
        program.process.stdin.flush()
        check(program.ends_with(timeout=10) == 0, "exit status not 0")
    # Past the pipe's end no keys arrive: it runs on.
    with Program(env, stdin=subprocess.PIPE) as program:
        program.process.stdin.write(b"x")
        program.process.stdin.close()
        program.stays_running(1.5)
    # An escape byte waiting before start-up is read at the first step.
    read_fd, write_fd = os.pipe()
    os.write(write_fd, b"\x1b")
    with Program(env, stdin=read_fd) as program:
        os.close(read_fd)
        check(program.ends_with(timeout=10) == 0, "exit status not 0")
    os.close(write_fd)


class Terminal:
    """A pseudo-terminal that becomes the program's controlling terminal and standard input."""

    def __init__(self):
        self.controller, self.terminal = pty.openpty()
        self.before = termios.tcgetattr(self.terminal)

    def settings(self):
        return termios.tcgetattr(self.terminal)

    def start(self, env, switches=True):
        """Starts the program in a session of its own; switches: it reads keys from the terminal
        at once (no display), so it is waited for until it has switched the terminal over."""
        terminal = self.terminal

        def make_controlling():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # signals that dump core

        program = Program(env, stdin=terminal, preexec_fn=make_controlling)
        if switches:
            self.wait_switched(program)
        return program

    def switched(self):
        lflag = self.settings()[3]
        return not lflag & termios.ECHO and not lflag & termios.ICANON

    def wait_switched(self, program):
        wait_for(lambda: self.switched() or not program.running(), 30,
                 "the terminal to be switched to reading keys")
        check(program.running(), "ended before the terminal was switched")

    def type(self, data):
        os.write(self.controller, data)

    def close(self):
        os.close(self.controller)
        os.close(self.terminal)


def case_no_display_terminal():
    env = no_display_env()
    term = Terminal()
    try:
        with term.start(env) as program:
            for sequence in (b"\x1b[A", b"\x1b[D", b"\x1bOP", b"\x1b[15~", b" ", b"q"):
                term.type(sequence)
                program.stays_running(0.4)
            term.type(b"\x1b")
            check(program.ends_with(timeout=10) == 0, "exit status not 0")
        check(term.settings() == term.before, "terminal settings not given back")
    finally:
        term.close()


def send(signal_number):
    return lambda term, program: program.process.send_signal(signal_number)


# Every way a signal may end the program; each gives the terminal back first and then ends the
# program as the signal would have.
ENDING_SIGNALS = [("the interrupt key", lambda term, program: term.type(b"\x03"), signal.SIGINT),
                  ("the quit key", lambda term, program: term.type(b"\x1c"), signal.SIGQUIT)] + [
    (signal.Signals(number).name, send(number), number)
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1,
                   signal.SIGUSR2, signal.SIGALRM, signal.SIGABRT, signal.SIGPIPE,
                   signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGTRAP,
                   signal.SIGSYS, signal.SIGXCPU, signal.SIGXFSZ, signal.SIGVTALRM,
                   signal.SIGPROF, signal.SIGIO, signal.SIGPWR, signal.SIGRTMIN,
                   signal.SIGRTMAX)]


def case_no_display_ending_signals():
    env = no_display_env()
    for name, end, expected in ENDING_SIGNALS:
        term = Terminal()
        try:
            with term.start(env) as program:
                program.stays_running(0.2)
                end(term, program)
                status = program.ends_with(timeout=10)
                check(status == -expected, f"{name}: ended with {status}, not by the signal")
            check(term.settings() == term.before, f"{name}: terminal settings not given back")
        finally:
            term.close()


# The signals that end a run with its window open: the interrupt key on the terminal the program
# was started from, kill's interrupt and terminate (both of which SDL's own handlers would turn
# into quit events, which the program ignores), and a closed terminal.
WINDOW_ENDING_SIGNALS = [
    ("the interrupt key", lambda term, program: term.type(b"\x03"), signal.SIGINT),
    ("SIGINT", send(signal.SIGINT), signal.SIGINT),
    ("SIGTERM", send(signal.SIGTERM), signal.SIGTERM),
    ("SIGHUP", send(signal.SIGHUP), signal.SIGHUP),
]


def case_window_ending_signals():
    """With its window open the program leaves its terminal as it is, and Ctrl-C or a signal ends
    it the way the signal ends a program (README: every signal that ends the program ends it so),
    without a word on the terminal."""
    with Xvfb() as x:
        for name, end, expected in WINDOW_ENDING_SIGNALS:
            term = Terminal()
            try:
                with term.start(x.env, switches=False) as program:
                    find_window(x)
                    program.stays_running(0.3)
                    end(term, program)
                    try:
                        status = program.ends_with(timeout=10)
                    except Failure as failure:
                        raise Failure(f"{name}: {failure}")
                    check(status == -expected, f"{name}: ended with {status}, not by the signal")
                check(term.settings() == term.before, f"{name}: the terminal's settings changed")
            finally:
                term.close()


def kill_server(x, window):
    x.process.kill()
    x.process.wait()


def kill_window_connection(x, window):
    killed = x.run("xdotool", "windowkill", window)
    check(killed.returncode == 0, f"xdotool windowkill failed: {killed.stderr.decode()}")


LOST = "lost the display; running on without a window"


def case_display_lost():
    """The X server ends, or the window's connection is killed, mid-run: one line says so, and the
    program runs on reading its keys from the terminal, where escape ends it."""
    for name, lose in (("the X server ends", kill_server),
                       ("the window's connection is killed", kill_window_connection)):
        term = Terminal()
        try:
            with Xvfb() as x, term.start(x.env, switches=False) as program:
                window = find_window(x)
                program.stays_running(0.5)
                check(term.settings() == term.before, f"{name}: terminal changed under a window")
                lose(x, window)
                try:
                    term.wait_switched(program)
                except Failure as failure:
                    raise Failure(f"{name}: {failure}")
                program.stays_running(0.5)
                term.type(b" \x1b[A")
                program.stays_running(0.3)
                term.type(b"\x1b")
                status = program.ends_with(timeout=10, stderr_lines=[LOST])
                check(status == 0, f"{name}: exit status {status}")
            check(term.settings() == term.before, f"{name}: terminal settings not given back")
        finally:
            term.close()
    # Keys from a pipe instead: the escape byte ends it once the display is gone.
    read_fd, write_fd = os.pipe()
    with Xvfb() as x, Program(x.env, stdin=read_fd) as program:
        os.close(read_fd)
        find_window(x)
        os.write(write_fd, b"\x1b")  # waiting in the pipe while the window reads the keys
        program.stays_running(0.5)
        kill_server(x, None)
        status = program.ends_with(timeout=10, stderr_lines=[LOST])
        check(status == 0, f"keys from a pipe: exit status {status}")
    os.close(write_fd)


class JobShell:
    """What an interactive shell does with jobs, for the job-control cases: it runs in a session of
    its own with the pseudo-terminal as its controlling terminal, starts the program as a job in
    its own process group, in the foreground or the background, and moves it between the two. It
    runs in a child process of the test (a session needs a process of its own); a failure ends
    that child with a message."""

    def __init__(self, term):
        self.term = term
        self.job = None

    def start(self, foreground):
        tty = self.term.terminal
        err_read, err_write = os.pipe()
        pid = os.fork()
        if pid == 0:  # the job, as a shell starts it
            try:
                os.setpgid(0, 0)
                if foreground:
                    os.tcsetpgrp(tty, os.getpid())
                for name in ("SIGTSTP", "SIGTTIN", "SIGTTOU"):
                    signal.signal(getattr(signal, name), signal.SIG_DFL)
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                os.dup2(tty, 0)
                os.dup2(err_write, 1)
                os.dup2(err_write, 2)
                os.execve(args.discsim, [args.discsim], no_display_env())
            finally:
                os._exit(127)
        os.close(err_write)
        self.output = err_read
        try:
            os.setpgid(pid, pid)
        except OSError:
            pass  # the job did it first
        if foreground:
            os.tcsetpgrp(tty, pid)
        self.job = pid
        return self

    def status(self, timeout):
        """The job's next change (os.waitpid status), or None when none came within timeout."""
        deadline = time.monotonic() + timeout
        while True:
            pid, status = os.waitpid(self.job, os.WUNTRACED | os.WNOHANG)
            if pid == self.job:
                return status
            if time.monotonic() > deadline:
                return None
            time.sleep(0.02)

    def stays_running(self, seconds, what):
        status = self.status(seconds)
        check(status is None, f"{what}: the job stopped or ended ({status})")

    def take_terminal(self):
        os.tcsetpgrp(self.term.terminal, os.getpgrp())

    def fg(self):
        os.tcsetpgrp(self.term.terminal, self.job)
        os.killpg(self.job, signal.SIGCONT)

    def bg(self):
        os.killpg(self.job, signal.SIGCONT)

    def wait_switched(self, what):
        deadline = time.monotonic() + 30
        while not self.term.switched():
            check(self.status(0) is None, f"{what}: the job stopped or ended")
            check(time.monotonic() < deadline, f"{what}: the terminal was never switched")
            time.sleep(0.02)

    def stopped_by_ctrl_z(self, what):
        self.term.type(b"\x1a")
        status = self.status(10)
        check(status is not None and os.WIFSTOPPED(status)
              and os.WSTOPSIG(status) == signal.SIGTSTP, f"{what}: not stopped ({status})")
        self.take_terminal()
        check(self.term.settings() == self.term.before,
              f"{what}: the terminal was not given back before the stop")

    def ends_by_escape(self, what):
        self.term.type(b"\x1b")
        status = self.status(10)
        check(status is not None and os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0,
              f"{what}: did not end with status 0 after escape ({status})")
        self.job = None
        self.take_terminal()
        output = os.read(self.output, 4096)
        check(output == b"", f"{what}: wrote {output!r}")
        check(self.term.settings() == self.term.before,
              f"{what}: terminal settings not given back at the end")

    def kill(self):
        if self.job is not None:
            os.killpg(self.job, signal.SIGKILL)
            os.waitpid(self.job, 0)
            self.job = None


def ctrl_z_then_fg(shell, what):
    shell.start(foreground=True).wait_switched(what)
    shell.stopped_by_ctrl_z(what)
    shell.fg()
    shell.wait_switched(what)
    shell.ends_by_escape(what)


def ctrl_z_bg_then_fg(shell, what):
    shell.start(foreground=True).wait_switched(what)
    shell.stopped_by_ctrl_z(what)
    shell.bg()
    # Running on in the background: neither stopped for touching the terminal nor reading it.
    shell.stays_running(0.5, what)
    shell.term.type(b"\x1b")
    shell.stays_running(0.5, what)
    check(shell.term.settings() == shell.term.before, f"{what}: terminal changed in the background")
    shell.fg()  # the escape waiting since then is read now
    shell.ends_by_escape(what)


def started_in_background_then_fg(shell, what):
    shell.start(foreground=False)
    shell.stays_running(0.8, what)
    shell.term.type(b"\x1b")
    shell.stays_running(0.5, what)
    check(shell.term.settings() == shell.term.before, f"{what}: terminal changed in the background")
    shell.fg()
    shell.ends_by_escape(what)


def stopped_by_sigstop_then_continued(shell, what):
    # SIGSTOP cannot be caught: the terminal stays switched meanwhile, and continuing must not
    # take the switched settings for the ones to give back.
    shell.start(foreground=True).wait_switched(what)
    os.killpg(shell.job, signal.SIGSTOP)
    status = shell.status(10)
    check(status is not None and os.WIFSTOPPED(status), f"{what}: not stopped")
    os.killpg(shell.job, signal.SIGCONT)
    shell.stays_running(0.3, what)
    shell.ends_by_escape(what)


def stopped_by_sigstop_then_fg_after_the_shell_reset_the_terminal(shell, what):
    # As a shell does when a job stops: it takes the terminal and sets its own settings again.
    shell.start(foreground=True).wait_switched(what)
    os.killpg(shell.job, signal.SIGSTOP)
    status = shell.status(10)
    check(status is not None and os.WIFSTOPPED(status), f"{what}: not stopped")
    shell.take_terminal()
    termios.tcsetattr(shell.term.terminal, termios.TCSANOW, shell.term.before)
    shell.fg()
    shell.wait_switched(what)
    shell.ends_by_escape(what)


def foreground_taken_from_a_running_job(shell, what):
    # Without being stopped, the job loses the foreground: it gives the terminal back at once and
    # runs on without reading it (reading would stop it).
    shell.start(foreground=True).wait_switched(what)
    shell.take_terminal()
    wait_for(lambda: shell.term.settings() == shell.term.before, 5,
             f"{what}: the terminal to be given back")
    shell.stays_running(0.5, what)
    shell.fg()
    shell.wait_switched(what)
    shell.ends_by_escape(what)


JOB_CONTROL = [
    ("Ctrl-Z, then fg", ctrl_z_then_fg),
    ("Ctrl-Z, bg, then fg", ctrl_z_bg_then_fg),
    ("started in the background, then fg", started_in_background_then_fg),
    ("stopped by SIGSTOP, then continued", stopped_by_sigstop_then_continued),
    ("stopped by SIGSTOP, the terminal reset, then fg",
     stopped_by_sigstop_then_fg_after_the_shell_reset_the_terminal),
    ("the foreground taken from the running job, then fg", foreground_taken_from_a_running_job),
]


def in_own_session(term, scenario, what):
    """Runs scenario(shell, what) in a child process that leads a session on the terminal."""
    read_fd, write_fd = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read_fd)
        code, message = 0, b""
        shell = JobShell(term)
        try:
            os.setsid()
            fcntl.ioctl(term.terminal, termios.TIOCSCTTY, 0)
            for name in ("SIGTSTP", "SIGTTIN", "SIGTTOU"):
                signal.signal(getattr(signal, name), signal.SIG_IGN)
            scenario(shell, what)
        except Failure as failure:
            code, message = 1, str(failure).encode()
        except Exception as error:  # anything else is a failure of the case too
            code, message = 2, f"{what}: {error!r}".encode()
        finally:
            try:
                shell.kill()
            finally:
                os.write(write_fd, message)
                os._exit(code)
    os.close(write_fd)
    try:
        _, status = os.waitpid(pid, 0)
        message = os.read(read_fd, 4096).decode()
    finally:
        os.close(read_fd)
    check(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, message or f"{what}: {status}")


def case_job_control():
    for what, scenario in JOB_CONTROL:
        term = Terminal()
        try:
            in_own_session(term, scenario, what)
            check(term.settings() == term.before, f"{what}: terminal settings not given back")
        finally:
            term.close()


def save_screenshot(path):
    with Xvfb() as x, Program(x.env) as program:
        window = find_window(x)
        time.sleep(3)
        shot = x.run("import", "-window", window, "-colors", "8", "-depth", "8", "PNG8:" + path,
                     timeout=60)
        check(shot.returncode == 0, shot.stderr.decode())
        escape_ends_it(x, program)


CASES = {
    "window_and_picture": case_window_and_picture,
    "other_keys_change_nothing": case_other_keys_change_nothing,
    "close_request_changes_nothing": case_close_request_changes_nothing,
    "twenty_starts": case_twenty_starts,
    "two_starts_show_two_discs": case_two_starts_show_two_discs,
    "pictures_reach_the_window_every_10_ms": case_pictures_reach_the_window_every_10_ms,
    "every_key_of_the_table_arrives": case_every_key_of_the_table_arrives,
    "window_ending_signals": case_window_ending_signals,
    "no_display_pipe": case_no_display_pipe,
    "no_display_terminal": case_no_display_terminal,
    "no_display_ending_signals": case_no_display_ending_signals,
    "display_lost": case_display_lost,
    "job_control": case_job_control,
}


def options(parser):
    parser.add_argument("output", nargs="?", help="the PNG file of `screenshot`")
    parser.add_argument("--discsim", required=True)
    parser.add_argument("--send-close")
    parser.add_argument("--count-presents")
    parser.add_argument("--key-echo")


def main():
    global args
    args = parse_case(__doc__, CASES, options, commands=["screenshot"])
    if args.case == "screenshot":
        return report(args.case, lambda: save_screenshot(args.output))
    return report(args.case, CASES[args.case])


if __name__ == "__main__":
    sys.exit(main())
