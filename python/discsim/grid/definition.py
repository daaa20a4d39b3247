"""What a grid is: its points (each a set of Echo parameters), the parameters they share, the
steps, and the seed every point's own seed is drawn from; checked whole before anything runs."""

import itertools
import math
import numbers
from dataclasses import dataclass

import numpy as np

# The names the grid itself sets on every point: they are columns of the table, not parameters.
RESERVED = ("seed", "steps")


def linear(start, stop, num):
    """num values evenly spaced from start to stop, both included (numpy.linspace), each
    rounded to 15 significant digits: linear(0, 1, 11) holds 0.3, not 0.30000000000000004."""
    return _range_values("linear", start, stop, num, np.linspace)


def log(start, stop, num):
    """num values from start to stop, both included, evenly spaced in their logarithm
    (numpy.geomspace), each rounded to 15 significant digits: log(5, 40, 4) is
    [5.0, 10.0, 20.0, 40.0]."""
    if _is_number(start) and _is_number(stop) and not (start > 0 and stop > 0):
        raise ValueError(f"log range needs start and stop above 0, got {start!r} and {stop!r}")
    return _range_values("log", start, stop, num, np.geomspace)


RANGES = {"linear": linear, "log": log}


def _is_number(value):
    return isinstance(value, numbers.Real) and not isinstance(value, bool)


def _range_values(kind, start, stop, num, spread):
    if not (_is_number(start) and _is_number(stop)):
        raise ValueError(f"{kind} range needs numbers for start and stop, got {start!r}, {stop!r}")
    if not (isinstance(num, numbers.Integral) and not isinstance(num, bool) and num >= 1):
        raise ValueError(f"{kind} range needs a whole number of values, 1 or more, got {num!r}")
    if not (math.isfinite(start) and math.isfinite(stop)):
        raise ValueError(f"{kind} range needs finite start and stop, got {start!r}, {stop!r}")
    # 15 digits: a round value one rounding error off comes out round; the value is the
    # grid's either way, since the table records it and the point runs with it.
    return [float(f"{v:.15g}") for v in spread(float(start), float(stop), int(num))]


def point_seed(seed, index):
    """The seed of point `index` of a grid of seed `seed`: the first 32-bit word of
    numpy.random.SeedSequence(seed, spawn_key=(index,)), which is the index-th child of
    SeedSequence(seed).spawn(n) for any n above index."""
    words = np.random.SeedSequence(seed, spawn_key=(index,)).generate_state(1, dtype=np.uint32)
    return int(words[0])


@dataclass(frozen=True)
class GridDefinition:
    """A checked grid: `names` are the grid's own parameters (the table's first columns) in
    order, `fixed` those every point shares, `points` each point's own values."""

    names: tuple
    fixed: dict
    points: tuple
    steps: int
    seed: int
    axes: dict = None  # each grid parameter's values, for a grid that is their product

    def parameters(self, index):
        """Every Echo keyword of point `index` but the seed."""
        return {**self.fixed, **self.points[index]}

    def seed_of(self, index):
        return point_seed(self.seed, index)

    def describe(self):
        """The grid as plain data (for file headers and the resume file): every point, not
        the ranges they came from, so that two definitions that run the same points agree."""
        return {"names": list(self.names), "fixed": dict(self.fixed),
                "points": [[p[n] for n in self.names] for p in self.points],
                "steps": self.steps, "seed": self.seed,
                "seed_rule": "numpy.random.SeedSequence(seed, spawn_key=(index,))"
                             ".generate_state(1, numpy.uint32)[0]"}

    def summary(self):
        """The grid as it was defined, for a file's header: each parameter's values when the
        grid is their product, else the parameters the listed points give."""
        grid = dict(self.axes) if self.axes is not None else {"points": len(self.points),
                                                              "parameters": list(self.names)}
        return {"grid": grid, "fixed": dict(self.fixed), "steps": self.steps, "seed": self.seed}


def expand_values(name, values):
    """A grid parameter's values: a list, or {"linear": [start, stop, num]} or
    {"log": [start, stop, num]}."""
    if isinstance(values, dict):
        if len(values) != 1 or next(iter(values)) not in RANGES:
            raise ValueError(f"grid parameter {name}: a range is {{\"linear\": [start, stop, num]}} "
                             f"or {{\"log\": [start, stop, num]}}, got {values!r}")
        kind, bounds = next(iter(values.items()))
        if not isinstance(bounds, (list, tuple)) or len(bounds) != 3:
            raise ValueError(f"grid parameter {name}: {kind} range needs [start, stop, num], "
                             f"got {bounds!r}")
        try:
            return RANGES[kind](*bounds)
        except ValueError as error:
            raise ValueError(f"grid parameter {name}: {error}") from None
    if isinstance(values, (str, bytes)) or not hasattr(values, "__iter__"):
        raise ValueError(f"grid parameter {name}: needs a list of values or a range, "
                         f"got {values!r}")
    values = list(values)
    if not values:
        raise ValueError(f"grid parameter {name} has no values")
    return values


def _check_value(where, name, value):
    # Echo takes numbers, or None to leave a grid value to the geometry; the table holds floats.
    if value is None:
        return None
    if not _is_number(value):
        raise ValueError(f"{where}{name} must be a number or None, got {value!r}")
    if not math.isfinite(value):
        raise ValueError(f"{where}{name} must be finite, got {value!r}")
    return float(value)


def _check_names(where, names, known):
    for name in names:
        if not isinstance(name, str):
            raise ValueError(f"{where}parameter names are strings, got {name!r}")
        if name in RESERVED:
            raise ValueError(f"{where}{name} is set by the grid (every point's {name} is the "
                             f"grid's); give it to run_grid, not as a parameter")
        if name not in known:
            raise ValueError(f"{where}unknown parameter {name!r} (known: {', '.join(known)})")


def _grid_points(grid, known):
    """(names, points, axes) of a grid given as {name: values} (axes: the values of each) or
    as a list of {name: value} (axes None)."""
    if isinstance(grid, dict):
        if not grid:
            raise ValueError("the grid names no parameters")
        _check_names("grid: ", grid, known)
        names = tuple(grid)
        axes = [[_check_value("grid: ", n, v) for v in expand_values(n, grid[n])]
                for n in names]
        return (names, tuple(dict(zip(names, p)) for p in itertools.product(*axes)),
                dict(zip(names, axes)))
    if isinstance(grid, (list, tuple)):
        if not grid:
            raise ValueError("the grid has no points")
        if not all(isinstance(p, dict) for p in grid):
            raise ValueError("a list of points holds one dict of parameters per point")
        names = tuple(grid[0])
        for i, p in enumerate(grid):
            if set(p) != set(names):
                raise ValueError(f"point {i} names {sorted(p)}, point 0 {sorted(names)}: every "
                                 f"point names the same parameters")
        _check_names("grid: ", names, known)
        return names, tuple({n: _check_value(f"point {i}: ", n, p[n]) for n in names}
                            for i, p in enumerate(grid)), None
    raise ValueError(f"a grid is a dict of parameter values or a list of points, got "
                     f"{type(grid).__name__}")


def describe_point(point):
    return ", ".join(f"{n}={v!r}" for n, v in point.items())


def _check_runs(definition, echo):
    """Refuses the grid if any point's Echo cannot be set up: each point's setup is built as it
    will be run (no steps are run; about 7 ms a point)."""
    refused = []
    for i in range(len(definition.points)):
        try:
            echo(**definition.parameters(i), seed=0)
        except (ValueError, TypeError) as error:
            refused.append(f"point {i} ({describe_point(definition.points[i])}): {error}")
    if refused:
        more = f" (and {len(refused) - 1} more points refused)" if len(refused) > 1 else ""
        raise ValueError(refused[0] + more)


def define_grid(grid, fixed=None, steps=20000, seed=0):
    """The checked grid, or ValueError saying what is wrong with it."""
    from discsim import Echo

    known = tuple(Echo(seed=0).setup)
    fixed = dict(fixed or {})
    _check_names("fixed: ", fixed, known)
    fixed = {n: _check_value("fixed: ", n, v) for n, v in fixed.items()}
    names, points, axes = _grid_points(grid, known)
    both = [n for n in names if n in fixed]
    if both:
        raise ValueError(f"{', '.join(both)} both in the grid and fixed")
    if not (isinstance(steps, numbers.Integral) and not isinstance(steps, bool) and steps >= 0):
        raise ValueError(f"steps must be a whole number, 0 or more, got {steps!r}")
    if not (isinstance(seed, numbers.Integral) and not isinstance(seed, bool)
            and 0 <= seed <= 0xFFFFFFFF):
        raise ValueError(f"seed must be a whole number from 0 to 4294967295, got {seed!r}")
    definition = GridDefinition(names, fixed, points, int(steps), int(seed), axes)
    _check_runs(definition, Echo)
    return definition
