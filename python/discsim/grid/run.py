"""run_grid: a grid of Echo models run on every core of this machine or on a Dask cluster, saved
point by point when asked to, and returned as one table."""

import functools
import json
import os
import pickle
import shutil
import sys
import tempfile

from discsim.grid.checkpoint import FORMAT, Checkpoint, ProductStore
from discsim.grid.definition import RESERVED, define_grid
from discsim.grid.dispatch import run_in_pool, run_on_dask
from discsim.grid.files import (header_cards, product_hdu, write_csv, write_fits_table,
                                write_products)
from discsim.grid.table import build_table, point_record
from discsim.grid.worker import PointTask

TABLE_FITS, TABLE_CSV, PRODUCTS_FITS = "grid.fits", "grid.csv", "products.fits"
TEXT_COLUMNS = ("warnings", "status", "message")


def describe_campaign(campaign):
    """The campaign as plain data that stays the same from run to run (for the resume file)."""
    if campaign is None or isinstance(campaign, dict):
        return json.loads(json.dumps(campaign, default=repr))
    if isinstance(campaign, functools.partial):
        return {"partial": describe_campaign(campaign.func), "args": repr(campaign.args),
                "keywords": repr(sorted(campaign.keywords.items()))}
    named = campaign if hasattr(campaign, "__qualname__") else type(campaign)
    return f"{named.__module__}.{named.__qualname__}"


def _check_campaign(campaign, scheduler):
    if campaign is None:
        return
    if isinstance(campaign, dict):
        from discsim import Echo

        if not hasattr(Echo, "campaign"):
            raise ValueError("campaign settings are passed to Echo.campaign, which this discsim "
                             "does not have; give a callable that takes the finished Echo")
        return
    if not callable(campaign):
        raise ValueError(f"campaign is a callable or a dict of settings, not "
                         f"{type(campaign).__name__}")
    if scheduler is None:
        try:
            pickle.dumps(campaign)
        except Exception as error:  # noqa: BLE001  (pickle raises many kinds)
            raise ValueError(f"the campaign cannot go to the worker processes ({error}): give a "
                             f"function defined at the top of a module (or a "
                             f"functools.partial of one), not a lambda or a nested "
                             f"function") from None


def _check_workers(workers, scheduler):
    if workers is None:
        return len(os.sched_getaffinity(0))
    if scheduler is not None:
        raise ValueError("workers is the size of the process pool; a Dask cluster has its own "
                         "workers (leave workers out with scheduler)")
    if isinstance(workers, bool) or not isinstance(workers, int) or workers < 1:
        raise ValueError(f"workers must be a whole number, 1 or more, got {workers!r}")
    return workers


class _NoProgress:
    def __enter__(self):
        return self

    def __exit__(self, *_):
        return False

    def update(self, _):
        pass


def _progress_bar(total, done, progress):
    """A tqdm bar on stderr (points done, rate, time left) when progress is true, or by default
    when stderr is a terminal; tqdm is needed only then."""
    if not (sys.stderr.isatty() if progress is None else progress):
        return _NoProgress()
    from tqdm import tqdm

    return tqdm(total=total, initial=done, unit="point", desc="grid", file=sys.stderr,
                dynamic_ncols=True)


def _write_outputs(out, definition, table, store, products):
    from discsim import __version__

    os.makedirs(out, exist_ok=True)
    cards = header_cards(definition, table, __version__)
    write_fits_table(os.path.join(out, TABLE_FITS), table, cards)
    write_csv(os.path.join(out, TABLE_CSV), table)
    if products:
        hdus = (product_hdu(i, int(table["seed"][i]), definition.steps, store.load(i))
                for i in range(len(table)) if table["status"][i] == "ok")
        write_products(os.path.join(out, PRODUCTS_FITS), list(hdus), cards)


def run_grid(grid, fixed=None, steps=20000, seed=0, workers=None, scheduler=None, resume=None,
             campaign=None, progress=None, *, out=None, products=False, as_dataframe=False):
    """Runs Echo(**fixed, **point, seed=point seed).run(steps) for every point of the grid and
    returns their table (a numpy structured array, one row per point in the grid's order; a
    pandas DataFrame with as_dataframe=True). See docs/grids.md."""
    definition = define_grid(grid, fixed, steps, seed)
    pool_size = _check_workers(workers, scheduler)
    _check_campaign(campaign, scheduler)
    if products and out is None:
        raise ValueError("products are written into out: name its folder")
    if as_dataframe:
        try:
            import pandas
        except ImportError:
            raise ImportError("as_dataframe=True needs pandas (python3-pandas)") from None
    from discsim import Echo

    moment_names = tuple(Echo(seed=0).moments)
    reserved = (*definition.names, *definition.fixed, *RESERVED, *moment_names, *TEXT_COLUMNS)

    header = {"format": FORMAT, "grid": {"definition": definition.describe(),
                                         "campaign": describe_campaign(campaign)}}
    checkpoint = Checkpoint(os.fspath(resume), header) if resume is not None else None
    staging = None
    if products and checkpoint is not None:
        staging = f"{checkpoint.path}.products"  # kept with the points it holds
    elif products:
        os.makedirs(out, exist_ok=True)
        staging = tempfile.mkdtemp(prefix=".products-", dir=out)
    store = ProductStore(staging) if products else None
    try:
        records = {i: r for i, r in (checkpoint.records if checkpoint else {}).items()
                   if "error" not in r and (store is None or store.has(i))}
        tasks = [PointTask(i, definition.parameters(i), definition.seed_of(i), definition.steps,
                           campaign, products, reserved)
                 for i in range(len(definition.points)) if i not in records]
        with _progress_bar(len(definition.points), len(records), progress) as bar:
            def finish(task, result):
                if store is not None and "products" in result:
                    store.save(task.index, result["products"])
                record = point_record(task, result)
                if checkpoint is not None:
                    checkpoint.add(record)
                records[task.index] = record
                bar.update(1)

            if tasks and scheduler is not None:
                run_on_dask(tasks, scheduler, finish)
            elif tasks:
                run_in_pool(tasks, min(pool_size, len(tasks)), finish)
        table = build_table(definition, records, moment_names)
        if out is not None:
            _write_outputs(out, definition, table, store, products)
    finally:
        if checkpoint is not None:
            checkpoint.close()
        if staging is not None and checkpoint is None:
            shutil.rmtree(staging, ignore_errors=True)
    return pandas.DataFrame(table) if as_dataframe else table
