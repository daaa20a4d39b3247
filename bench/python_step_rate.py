#!/usr/bin/python3
"""The step rate of discsim.Disc.step(n) from Python against the same steps in C++, in one run.

The C++ figure is discsim-headless itself: the time of `--steps N` less that of `--steps 0`
(start-up and process alone), so both sides time the same N fast-path steps of the same disc.
Rounds alternate the two sides. Each side's fastest round and its median round are compared, in
processor time (what the steps cost, little moved by other work on the machine) and in wall-clock
time; on a busy machine the fastest rounds are the ones least disturbed.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_step_rate.py [--steps N] [--rounds R]
"""

import argparse
import pathlib
import resource
import statistics
import subprocess
import time

import discsim

ROOT = pathlib.Path(__file__).resolve().parents[1]


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def headless_seconds(headless, seed, steps):
    """Processor and wall-clock seconds of one discsim-headless run."""
    cpu, wall = children_cpu(), time.perf_counter()
    subprocess.run([headless, "--seed", str(seed), "--steps", str(steps)], check=True,
                   stdin=subprocess.DEVNULL)
    return children_cpu() - cpu, time.perf_counter() - wall


def python_seconds(seed, steps):
    """Processor and wall-clock seconds of disc.step(steps) on a new disc."""
    disc = discsim.Disc(seed=seed)
    cpu, wall = time.thread_time(), time.perf_counter()  # the steps run in this thread
    disc.step(steps)
    return time.thread_time() - cpu, time.perf_counter() - wall


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--headless", default=str(ROOT / "build" / "discsim-headless"))
    parser.add_argument("--steps", type=int, default=5000)
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    cxx, python = [], []
    for _ in range(args.rounds):
        alone = headless_seconds(args.headless, args.seed, 0)
        run = headless_seconds(args.headless, args.seed, args.steps)
        cxx.append((run[0] - alone[0], run[1] - alone[1]))
        python.append(python_seconds(args.seed, args.steps))

    print(f"measured:  {args.rounds} rounds of {args.steps} steps on each side, seed {args.seed}")
    print("                       C++ (discsim-headless)  Python (Disc.step)  Python / C++")
    for i, clock in enumerate(["processor", "wall-clock"]):
        for name, pick in [("fastest", min), ("median", statistics.median)]:
            cxx_rate = args.steps / pick(t[i] for t in cxx)
            python_rate = args.steps / pick(t[i] for t in python)
            print(f"{clock + ', ' + name + ':':23}{cxx_rate:11.0f} steps/s {python_rate:12.0f} "
                  f"steps/s {python_rate / cxx_rate:12.3f}")

if __name__ == "__main__":
    main()
