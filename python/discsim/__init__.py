"""The disc model of discsim: 10,000 test particles on tilted circular orbits, the same
start-up, step, drawing and observer as discsim and discsim-headless, bit for bit.
Arrays are numpy views into the model's memory (read-only; .copy() to keep them).

Everything of the compiled extension (discsim._discsim) is here under its own name, and
run_grid, linear and log run grids of Echo models on every core or on a Dask cluster
(discsim.grid)."""

from discsim import _discsim
from discsim._version import version as __version__


def _export_extension():
    # Every name the extension defines, so that new bindings appear here without a list to keep.
    for name in dir(_discsim):
        if name.startswith("__"):
            continue
        value = getattr(_discsim, name)
        if isinstance(value, type) and value.__module__ == _discsim.__name__:
            value.__module__ = __name__  # discsim.Echo, not discsim._discsim.Echo
        globals()[name] = value


_export_extension()

from discsim.grid import linear, log, run_grid  # noqa: E402  (after the extension's names)
