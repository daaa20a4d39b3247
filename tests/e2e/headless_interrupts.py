#!/usr/bin/env python3
"""End-to-end tests of discsim-headless when a signal ends a run, and of its progress bar.

Every case runs the built program in a session of its own (its terminal, where it has one, a
pseudo-terminal of the case's own) in a scratch folder that already holds an earlier run's files,
and checks that nothing was lost: the old files are intact, no temporary and no folder the run
created is left, and the program ended the way the signal ends a program.
Run one case: headless_interrupts.py CASE --tool PATH; `--list` prints the cases.
"""

import fcntl
import hashlib
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from discsim_testing import check, parse_case, report, run, wait_for  # noqa: E402


def snapshot(root):
    """Every entry under root: its kind and a hash of its content."""
    entries = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            key = os.path.relpath(path, root)
            if os.path.islink(path):
                entries[key] = "link " + os.readlink(path)
            elif os.path.isdir(path):
                entries[key] = "folder"
            else:
                with open(path, "rb") as f:
                    entries[key] = "file " + hashlib.sha256(f.read()).hexdigest()
    return entries


def staged(root):
    """True once the run has made its temporaries: they exist in private folders beside the
    targets before the first step."""
    for folder, dirs, _ in os.walk(root):
        if any(d.startswith(".discsim-headless-") for d in dirs):
            return True
    return False


class Scratch:
    """A folder holding an earlier run's state, frame and observation, removed afterwards."""

    def __init__(self, tool):
        self.tool = tool

    def __enter__(self):
        self.root = tempfile.mkdtemp(prefix="discsim-interrupt-")
        earlier = run(self.tool, "--seed", "1", "--steps", "2", "--state", "s.csv", "--frame",
                      "f.png", "--observe", "old", cwd=self.root)
        check(earlier.returncode == 0, f"the earlier run failed: {earlier.stderr!r}")
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.root, ignore_errors=True)


# A run long enough to be interrupted: its outputs replace the earlier run's and make new folders.
LONG_RUN = ["--seed", "2", "--steps", "100000000", "--state", "s.csv", "--frame", "f.png",
            "--observe", "old", "--set", "view_tilt_deg=30"]
NEW_FOLDER_RUN = ["--seed", "2", "--steps", "100000000", "--observe", "new/deeper"]

# The signals that end a run, each with how it is sent.
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGPIPE,
           signal.SIGALRM, signal.SIGUSR1, signal.SIGXFSZ]


def default_signals():
    """In the child: every signal of the table at its default action, whatever this test
    inherited (a shell leaves interrupt and quit ignored for a job it starts in the background)."""
    for signal_number in SIGNALS:
        signal.signal(signal_number, signal.SIG_DFL)


def case_signals_remove_temporaries(tool):
    for signal_number in SIGNALS:
        # One run is signalled as its files are being made, the other once it is under way.
        for args, delay in ((NEW_FOLDER_RUN, 0.0), (LONG_RUN, 0.5)):
            with Scratch(tool) as scratch:
                before = snapshot(scratch.root)
                program = subprocess.Popen([tool] + args, cwd=scratch.root,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                           preexec_fn=default_signals, start_new_session=True)
                try:
                    wait_for(lambda: staged(scratch.root), 30, "the temporaries")
                    time.sleep(delay)
                    program.send_signal(signal_number)
                    status = program.wait(timeout=30)
                finally:
                    if program.poll() is None:
                        program.kill()
                        program.wait()
                name = signal.Signals(signal_number).name
                check(status == -signal_number,
                      f"{name}: ended with {status}, not by the signal; stderr "
                      f"{program.stderr.read()!r}")
                after = snapshot(scratch.root)
                check(after == before,
                      f"{name} {args[-1]}: changed {sorted(set(after.items()) ^ set(before.items()))}")
                program.stderr.close()


def case_ignored_hangup_is_left_ignored(tool):
    # Started under nohup, a hang-up must not end the run (nor remove its files).
    with Scratch(tool) as scratch:
        program = subprocess.Popen(
            [tool, "--seed", "3", "--steps", "4000", "--state", "s.csv"], cwd=scratch.root,
            preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN),
            start_new_session=True)
        wait_for(lambda: staged(scratch.root), 30, "the temporaries")
        program.send_signal(signal.SIGHUP)
        check(program.wait(timeout=120) == 0, "an ignored hang-up ended the run")
        with open(os.path.join(scratch.root, "s.csv")) as f:
            check(f.readline().startswith("index,"), "the state was not written")
        check(not staged(scratch.root), "a temporary was left")


class Terminal:
    """A pseudo-terminal of a given width for the program's stderr."""

    def __init__(self, columns):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        self.settings = termios.tcgetattr(self.slave)
        self.output = b""

    def read_until_exit(self, program, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if ready:
                try:
                    self.output += os.read(self.master, 65536)
                except OSError:
                    break
            elif program.poll() is not None:
                break
        return program.wait(timeout=5)

    def close(self):
        os.close(self.master)
        os.close(self.slave)


def check_bar(output, columns, what):
    """Each redraw fits in the width, no line is added, and the last one is blanked out."""
    text = output.decode()
    check("\r" in text and "%" in text, f"{what}: no progress bar was drawn: {text!r}")
    check("\n" not in text, f"{what}: the bar added a line: {text!r}")
    pieces = text.split("\r")
    for piece in pieces:
        check(len(piece) < columns, f"{what}: {len(piece)} characters on {columns} columns: {piece!r}")
    check(pieces[-1] == "" and pieces[-2].strip() == "",
          f"{what}: the line was not cleared at the end: {pieces[-3:]!r}")


def run_with_bar(tool, args, columns, env_columns=None, interrupt_after=None, seconds=120):
    """Runs the tool with stderr on a terminal `columns` wide; with interrupt_after, sends an
    interrupt once that many bars were drawn, or after `seconds`. The status, what the terminal
    got, the files left."""
    terminal = Terminal(columns)
    env = {k: v for k, v in os.environ.items() if k != "COLUMNS"}
    if env_columns is not None:
        env["COLUMNS"] = str(env_columns)
    with tempfile.TemporaryDirectory(prefix="discsim-bar-") as root:
        program = subprocess.Popen([tool] + args, cwd=root, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=terminal.slave, env=env,
                                   preexec_fn=default_signals, start_new_session=True)
        if interrupt_after is not None:
            deadline = time.monotonic() + seconds
            while terminal.output.count(b"%") < interrupt_after and time.monotonic() < deadline:
                ready, _, _ = select.select([terminal.master], [], [], 0.1)
                if ready:
                    terminal.output += os.read(terminal.master, 65536)
            program.send_signal(signal.SIGINT)
        status = terminal.read_until_exit(program, 600)
        left = sorted(os.listdir(root))
    settings = termios.tcgetattr(terminal.slave)
    terminal.close()
    check(settings == terminal.settings, "the terminal's settings changed")
    return status, terminal.output, left


def case_progress_bar_fits_the_terminal(tool):
    # (pty width, $COLUMNS, the width the bar must fit): the terminal's own width wins; without
    # one, $COLUMNS; else 80.
    for columns, env_columns, width in ((40, None, 40), (100, 30, 100), (0, 50, 50), (0, None, 80),
                                        (12, None, 12)):
        what = f"a {columns}-column terminal, COLUMNS={env_columns}"
        # A bar shows from two seconds on: one too narrow for it is looked at for four.
        status, output, left = run_with_bar(tool, ["--seed", "1", "--steps", "100000000"], columns,
                                            env_columns, interrupt_after=4,
                                            seconds=4 if width < 20 else 120)
        check(status == -signal.SIGINT, f"{what}: ended with {status}")
        check(left == [], f"{what}: left {left}")
        if width < 20:
            # Too narrow for a bar: nothing is drawn rather than a line that wraps.
            check(output.strip(b"\r ") == b"", f"{what}: drew {output!r}")
        else:
            check_bar(output, width, what)


def case_bar_is_cleared_when_the_run_ends(tool):
    # Some 40,000 observed steps outlast the bar's quiet first two seconds on any machine (about
    # six seconds on a fast idle one), and the run ends by itself.
    status, output, left = run_with_bar(
        tool, ["--seed", "1", "--steps", "40000", "--observe", "obs"], 60, seconds=300)
    check(status == 0, f"ended with {status}")
    check(left == ["obs"], f"left {left}")
    check_bar(output, 60, "a run that ends")


def case_bar_shows_after_two_quiet_seconds(tool):
    # Runs shorter than two seconds draw no bar; a longer one draws its first two seconds after
    # it started: not before, and not long after (the start-up and a few hundred steps). Three
    # and a half seconds leave room for a machine busy elsewhere.
    terminal = Terminal(80)
    with tempfile.TemporaryDirectory(prefix="discsim-bar-") as root:
        started = time.monotonic()
        program = subprocess.Popen([tool, "--seed", "1", "--steps", "100000000"], cwd=root,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=terminal.slave, preexec_fn=default_signals,
                                   start_new_session=True)
        first = None
        while first is None and time.monotonic() - started < 30:
            ready, _, _ = select.select([terminal.master], [], [], 0.02)
            if ready:
                terminal.output += os.read(terminal.master, 65536)
                first = time.monotonic() - started
        program.send_signal(signal.SIGINT)
        status = terminal.read_until_exit(program, 60)
    terminal.close()
    check(status == -signal.SIGINT, f"ended with {status}")
    check(first is not None, "no bar within 30 seconds")
    check(2.0 <= first <= 3.5, f"the first bar came {first:.2f} s after the start, not after two")


def case_bar_is_never_full_before_the_last_step(tool):
    # The bar and its percentage are rounded down: full, and 100 %, only once the last step is
    # done. A movie of every step slows the run to far fewer than the 1280 steps a second that
    # would let a 256-step stretch pass within the bar's 200 ms between redraws, so the bar is
    # redrawn at every 256th step from two seconds on, 768 of 769 the last of them.
    total = 769
    status, output, left = run_with_bar(
        tool, ["--seed", "1", "--steps", str(total), "--movie", "m.mp4", "--movie-every", "1"],
        100, seconds=600)
    check(status == 0, f"ended with {status}")
    check(left == ["m.mp4"], f"left {left}")
    check_bar(output, 100, "a run with a movie")
    bars = [piece for piece in output.decode().split("\r") if f"/{total} steps" in piece]
    check(any(f" {total - 1}/{total} steps" in bar for bar in bars),
          f"no bar at step {total - 1} of {total}: {bars}")
    for bar in bars:
        done = int(bar.split("/")[0].split()[-1])
        if done < total:
            check("." in bar.split("]")[0], f"a full bar before the end: {bar!r}")
            check("100%" not in bar, f"100 % before the end: {bar!r}")
    # Once the steps are done, while ffmpeg finishes, the bar is full and says why it stays.
    notes = [piece for piece in output.decode().split("\r") if "finishing the movie" in piece]
    check(notes and all("100%" in note for note in notes),
          f"no full bar while the movie is finished: {notes}")


def case_a_short_run_finishing_its_movie_draws_no_bar(tool):
    # A run over within the bar's quiet two seconds shows none, not even while its movie is
    # finished.
    status, output, left = run_with_bar(tool, ["--seed", "1", "--steps", "3", "--movie", "m.mp4"],
                                        100, seconds=120)
    check(status == 0, f"ended with {status}")
    check(left == ["m.mp4"], f"left {left}")
    check(b"%" not in output and b"finishing" not in output, f"drew {output!r}")


def case_interrupt_clears_the_bar(tool):
    status, output, left = run_with_bar(tool, ["--seed", "1", "--steps", "100000000", "--state",
                                               "s.csv"], 60, interrupt_after=1)
    check(status == -signal.SIGINT, f"ended with {status}")
    check(left == [], f"left {left}")
    check_bar(output, 60, "interrupted")


CASES = {
    "signals_remove_temporaries": case_signals_remove_temporaries,
    "ignored_hangup_is_left_ignored": case_ignored_hangup_is_left_ignored,
    "progress_bar_fits_the_terminal": case_progress_bar_fits_the_terminal,
    "bar_is_cleared_when_the_run_ends": case_bar_is_cleared_when_the_run_ends,
    "interrupt_clears_the_bar": case_interrupt_clears_the_bar,
    "bar_shows_after_two_quiet_seconds": case_bar_shows_after_two_quiet_seconds,
    "bar_is_never_full_before_the_last_step": case_bar_is_never_full_before_the_last_step,
    "a_short_run_finishing_its_movie_draws_no_bar":
        case_a_short_run_finishing_its_movie_draws_no_bar,
}


def main():
    args = parse_case(__doc__, CASES, lambda parser: parser.add_argument("--tool", required=True))
    tool = os.path.abspath(args.tool)
    return report(args.case, lambda: CASES[args.case](tool))


if __name__ == "__main__":
    sys.exit(main())
