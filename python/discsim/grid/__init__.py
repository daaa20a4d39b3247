"""Grids of Echo models: run_grid runs every point of a grid on every core of this machine or on
a Dask cluster, with resume; `python3 -m discsim.grid GRID.toml --out DIR` does it from a TOML
file. See docs/grids.md."""

from discsim.grid.definition import linear, log, point_seed
from discsim.grid.run import run_grid

__all__ = ["linear", "log", "point_seed", "run_grid"]
