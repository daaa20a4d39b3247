#!/usr/bin/python3
"""Points per second of discsim.run_grid's process pool against the same points run one after
another in this one process.

Each round times both sides on the same grid (an inclination series of Echo models): the pool
from the call of run_grid to its table (its workers' start-up included, as a user waits for it),
and the one process from the first Echo to the last. Rounds alternate the two sides; the fastest
and the median round of each are compared. The pool's table is checked bit for bit against the
points run alone. On a machine with other work on it the ratio falls short of the cores.

    PYTHONPATH=build/python /usr/bin/python3 bench/grid_rate.py [--points P] [--steps N]
        [--rounds R] [--workers W]
"""

import argparse
import os
import statistics
import time

import numpy as np

import discsim


def grid_of(points):
    return {"inclination": discsim.linear(5, 85, points)}


def one_process(grid, steps, seed):
    """Seconds to run every point here, and their moments."""
    start = time.perf_counter()
    moments = []
    for index, inclination in enumerate(grid["inclination"]):
        echo = discsim.Echo(inclination=inclination, seed=discsim.grid.point_seed(seed, index))
        moments.append(echo.run(steps).moments)
    return time.perf_counter() - start, moments


def pool(grid, steps, seed, workers):
    """Seconds for run_grid in a pool of `workers` processes, and its table."""
    start = time.perf_counter()
    table = discsim.run_grid(grid, steps=steps, seed=seed, workers=workers, progress=False)
    return time.perf_counter() - start, table


def same(table, moments):
    return all(np.float64(table[name][i]).tobytes() == np.float64(m[name]).tobytes()
               for i, m in enumerate(moments) for name in m)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--points", type=int, default=8)
    parser.add_argument("--steps", type=int, default=300)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--workers", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    grid = grid_of(args.points)
    alone, pooled, identical = [], [], True
    for _ in range(args.rounds):
        seconds, moments = one_process(grid, args.steps, args.seed)
        alone.append(seconds)
        seconds, table = pool(grid, args.steps, args.seed, args.workers)
        pooled.append(seconds)
        identical = identical and same(table, moments)

    print(f"measured:  {args.rounds} rounds of {args.points} points of {args.steps} steps, "
          f"{args.workers} pool workers, load {os.getloadavg()[0]:.1f}")
    print(f"{'':20}{'one process':>16}{'pool':>16}{'pool / one':>14}")
    for label, pick in (("fastest", min), ("median", statistics.median)):
        one_rate = args.points / pick(alone)
        pool_rate = args.points / pick(pooled)
        print(f"{label:20}{one_rate:>10.3f} pt/s{pool_rate:>10.3f} pt/s{pool_rate / one_rate:>14.2f}")
    print(f"the pool's moments {'are' if identical else 'are NOT'} those of the points run alone")
    return 0 if identical else 1


if __name__ == "__main__":
    raise SystemExit(main())
