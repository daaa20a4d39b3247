#!/usr/bin/python3
"""The step rate of discsim.Disc.step(n) from Python against the same steps in C++, in one run.

The C++ figure is discsim-headless itself: the time of `--steps N` less that of `--steps 0`
(start-up and process alone), so both sides time the same N fast-path steps of the same disc.
Rounds alternate the two, and the medians are compared.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_step_rate.py [--steps N] [--rounds R]
"""

import argparse
import pathlib
import statistics
import subprocess
import time

import discsim

ROOT = pathlib.Path(__file__).resolve().parents[1]


def headless_seconds(headless, seed, steps):
    start = time.perf_counter()
    subprocess.run([headless, "--seed", str(seed), "--steps", str(steps)], check=True,
                   stdin=subprocess.DEVNULL)
    return time.perf_counter() - start


def python_seconds(seed, steps):
    disc = discsim.Disc(seed=seed)
    start = time.perf_counter()
    disc.step(steps)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--headless", default=str(ROOT / "build" / "discsim-headless"))
    parser.add_argument("--steps", type=int, default=10000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    cxx, python = [], []
    for _ in range(args.rounds):
        alone = headless_seconds(args.headless, args.seed, 0)
        cxx.append(headless_seconds(args.headless, args.seed, args.steps) - alone)
        python.append(python_seconds(args.seed, args.steps))
    cxx_rate = args.steps / statistics.median(cxx)
    python_rate = args.steps / statistics.median(python)
    print(f"steps:        {args.rounds} rounds of {args.steps} steps on each side, seed {args.seed}")
    print(f"C++:          {cxx_rate:8.0f} steps/s  (discsim-headless --steps, start-up subtracted)")
    print(f"Python:       {python_rate:8.0f} steps/s  (discsim.Disc.step(n))")
    print(f"Python / C++: {python_rate / cxx_rate:.3f}")


if __name__ == "__main__":
    main()
