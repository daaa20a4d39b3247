"""python3 -m discsim.grid GRID.toml --out DIR (or discsim-grid): a grid of Echo models from a
TOML file, run on every core or on a Dask cluster, written to DIR/grid.fits and DIR/grid.csv.

Exit status: 0 when every point ran, 1 when some failed (each named on stderr; the table holds
them with status "failed"), 2 for a bad grid or command line, 130 when interrupted."""

import argparse
import sys
import tomllib

from discsim.grid.definition import describe_point
from discsim.grid.run import PRODUCTS_FITS, TABLE_CSV, TABLE_FITS, run_grid
from discsim.grid.table import failed_points

PROGRAM = "discsim-grid"
TOML_KEYS = {"grid", "points", "fixed", "steps", "seed", "campaign"}


def read_grid_file(path):
    """run_grid's keywords from a TOML file: [grid] (lists, {linear = [a, b, n]} or
    {log = [a, b, n]}) or [[points]], and [fixed], steps, seed, [campaign]."""
    try:
        with open(path, "rb") as f:
            found = tomllib.load(f)
    except OSError as error:
        raise ValueError(f"cannot read {path}: {error.strerror}") from None
    except tomllib.TOMLDecodeError as error:
        raise ValueError(f"{path} is not TOML: {error}") from None
    unknown = sorted(set(found) - TOML_KEYS)
    if unknown:
        raise ValueError(f"{path}: unknown {', '.join(unknown)} (known: "
                         f"{', '.join(sorted(TOML_KEYS))})")
    if ("grid" in found) == ("points" in found):
        raise ValueError(f"{path} needs either a [grid] table or [[points]], not "
                         f"{'both' if 'grid' in found else 'neither'}")
    keywords = {"grid": found.get("grid", found.get("points")), "fixed": found.get("fixed")}
    for name in ("steps", "seed", "campaign"):
        if name in found:
            keywords[name] = found[name]
    return keywords


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog=PROGRAM, description="Runs a grid of discsim.Echo models from a TOML file on "
        "every core of this machine, or on a Dask cluster, and writes the table of their "
        f"moments to DIR/{TABLE_FITS} and DIR/{TABLE_CSV}.")
    parser.add_argument("grid_file", metavar="GRID.toml")
    parser.add_argument("--out", metavar="DIR", required=True, help="folder for the table")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--workers", type=int, metavar="N",
                       help="processes on this machine (default: one per core)")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="a Dask scheduler's address (tcp://host:8786), or the file "
                            "dask-scheduler --scheduler-file wrote, to run the points on")
    parser.add_argument("--resume", metavar="PATH",
                        help="file of finished points: saved as they finish, and a run started "
                             "again with it computes only the points it lacks")
    parser.add_argument("--products", action="store_true",
                        help=f"also write every point's Psi(tau), Psi(v) and Psi(v, tau) to "
                             f"DIR/{PRODUCTS_FITS}")
    parser.add_argument("--progress", action=argparse.BooleanOptionalAction, default=None,
                        help="a progress bar on stderr (default: when stderr is a terminal)")
    return parser.parse_args(argv)


def report_failures(table, keywords):
    failed = failed_points(table)
    if not failed:
        return 0
    print(f"{PROGRAM}: {len(failed)} of {len(table)} points failed (status \"failed\" in the "
          f"table):", file=sys.stderr)
    grid = keywords["grid"]
    given = set(grid) if isinstance(grid, dict) else {n for point in grid for n in point}
    names = [n for n in table.dtype.names if n in given]
    for index, message in failed:
        point = {n: float(table[n][index]) for n in names}
        print(f"  point {index} ({describe_point(point)}): {message}", file=sys.stderr)
    return 1


def main(argv=None):
    options = parse_arguments(sys.argv[1:] if argv is None else argv)
    try:
        keywords = read_grid_file(options.grid_file)
        table = run_grid(**keywords, workers=options.workers, scheduler=options.scheduler,
                         resume=options.resume, progress=options.progress, out=options.out,
                         products=options.products)
    except ValueError as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        again = " (--resume goes on from the points finished)" if options.resume else ""
        print(f"{PROGRAM}: interrupted{again}", file=sys.stderr)
        return 130
    return report_failures(table, keywords)


if __name__ == "__main__":
    sys.exit(main())
