"""discsim.run_grid and python3 -m discsim.grid: a 2 x 3 grid of Echo models in a process pool
and on a Dask cluster of its own, each point bit for bit the same Echo run alone; resume after a
kill; points that raise or kill their worker; grids refused before anything runs; the files."""

import csv
import functools
import json
import os
import signal
import subprocess
import sys
import time
import warnings

import numpy as np
import pytest

import discsim
from discsim.grid.__main__ import report_failures

STEPS = 100
SEED = 11
GRID = {"inclination": [20, 60], "outer_radius": [10.0, 15.0, 20.0]}
FIXED = {"mass": 3e7, "inner_radius": 2}
# The same grid as a TOML file for the command line; the radii as a range.
GRID_TOML = f"""
steps = {STEPS}
seed = {SEED}
[grid]
inclination = [20, 60]
outer_radius = {{linear = [10, 20, 3]}}
[fixed]
mass = 3e7
inner_radius = 2
"""
# The grid's points in the table's order: the last parameter turns fastest.
POINTS = [{"inclination": i, "outer_radius": r} for i in (20, 60) for r in (10.0, 15.0, 20.0)]
MOMENTS = ["centroid_lag", "median_lag", "lag_lower_quartile", "lag_upper_quartile",
           "lag_interquartile_range", "velocity_centroid", "fwhm", "sigma_line"]
PYTHONPATH = os.pathsep.join([os.path.dirname(os.path.dirname(discsim.__file__)),
                              os.path.dirname(os.path.abspath(__file__))])


def spawned_seeds(seed, count):
    """The points' seeds as numpy's SeedSequence.spawn hands them out, child by child."""
    return [int(c.generate_state(1)[0]) for c in np.random.SeedSequence(seed).spawn(count)]


def bits(value):
    return np.float64(np.nan if value is None else value).view(np.uint64)


def assert_same_table(got, want):
    """Same columns in the same order, floats bit for bit, everything else equal."""
    assert got.dtype.names == want.dtype.names
    for name in want.dtype.names:
        if want.dtype[name].kind == "f":
            assert np.array_equal(got[name].view(np.uint64), want[name].view(np.uint64)), name
        else:
            assert [v.decode() if isinstance(v, bytes) else v for v in got[name].tolist()] == \
                want[name].tolist(), name


def peak_lag(echo):
    """A campaign: the lag where Psi(tau) peaks, and the number of lag bins."""
    return {"peak_lag": float(echo.delay_axis[np.argmax(echo.transfer_function)]),
            "lag_bins": len(echo.delay_axis)}


def faulty_campaign(log, echo):
    """peak_lag, but a point at inclination 60 raises at radius 10 and kills its worker process
    at radius 20; every call is logged first."""
    point = (echo.setup["inclination"], echo.setup["outer_radius"])
    with open(log, "a") as f:
        f.write(f"{point[0]} {point[1]}\n")
    if point == (60.0, 10.0):
        raise RuntimeError("no light curve at this point")
    if point == (60.0, 20.0):
        os._exit(3)
    return peak_lag(echo)


def calls(log):
    with open(log) as f:
        return sorted(tuple(float(x) for x in line.split()) for line in f)


@pytest.fixture(scope="module")
def alone():
    """Each point run by itself in this process, with the seed its row should carry."""
    runs = []
    for point, seed in zip(POINTS, spawned_seeds(SEED, len(POINTS))):
        echo = discsim.Echo(**FIXED, **point, seed=seed).run(STEPS)
        runs.append({"seed": seed, "moments": echo.moments, "warnings": echo.warnings,
                     "campaign": peak_lag(echo), "transfer_function": echo.transfer_function,
                     "velocity_delay_map": echo.velocity_delay_map,
                     "velocity_axis": echo.velocity_axis})
    return runs


@pytest.fixture(scope="module")
def pool_run(tmp_path_factory):
    """The grid in a pool of two processes, its files and products written."""
    out = tmp_path_factory.mktemp("pool") / "out"
    table = discsim.run_grid(GRID, fixed=FIXED, steps=STEPS, seed=SEED, workers=2,
                             progress=False, out=out, products=True)
    return table, out


def test_pool_rows_are_the_points_run_alone(pool_run, alone):
    table, _ = pool_run
    assert table.dtype.names == ("inclination", "outer_radius", "mass", "inner_radius", "seed",
                                 "steps", *MOMENTS, "warnings", "status", "message")
    assert [{"inclination": r["inclination"], "outer_radius": r["outer_radius"]}
            for r in table] == POINTS
    assert table["mass"].tolist() == [3e7] * 6 and table["steps"].tolist() == [STEPS] * 6
    assert table["seed"].tolist() == [a["seed"] for a in alone]
    for row, run in zip(table, alone):
        assert [bits(row[m]) for m in MOMENTS] == [bits(run["moments"][m]) for m in MOMENTS]
        assert row["warnings"] == "; ".join(run["warnings"])
        assert (row["status"], row["message"]) == ("ok", "")


def test_a_row_reproduces_alone(pool_run):
    row = pool_run[0][4]
    point = {n: float(row[n]) for n in ("inclination", "outer_radius", "mass", "inner_radius")}
    again = discsim.Echo(**point, seed=int(row["seed"])).run(int(row["steps"])).moments
    assert [bits(again[m]) for m in MOMENTS] == [bits(row[m]) for m in MOMENTS]


def test_table_files_hold_the_table(pool_run):
    from astropy.io import fits
    from astropy.table import Table

    table, out = pool_run
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        read = Table.read(out / "grid.fits", hdu="GRID", mask_invalid=False)
        header = fits.getheader(out / "grid.fits", "GRID")
    assert header["VERSION"] == discsim.__version__
    assert (header["NPOINTS"], header["NFAILED"], header["STEPS"], header["SEED"]) == (
        6, 0, STEPS, SEED)
    assert json.loads(header["GRID"]) == {
        "grid": {"inclination": [20.0, 60.0], "outer_radius": [10.0, 15.0, 20.0]},
        "fixed": {"mass": 3e7, "inner_radius": 2.0}, "steps": STEPS, "seed": SEED}
    assert str(read["centroid_lag"].unit) == "d" and str(read["fwhm"].unit) == "km / s"
    assert_same_table(read.as_array(), table)

    with open(out / "grid.csv", newline="") as f:
        rows = list(csv.reader(f))
    assert tuple(rows[0]) == table.dtype.names
    for name, column in zip(rows[0], zip(*rows[1:])):
        want = table[name].tolist()
        assert [type(w)(c) for c, w in zip(column, want)] == want, name


def test_warnings_are_joined_and_spelt_in_ascii_for_fits(tmp_path):
    from astropy.table import Table

    table = discsim.run_grid({"delay_max": [3]}, fixed={"velocity_max": 3000}, steps=3,
                             workers=1, progress=False, out=tmp_path)
    alone = discsim.Echo(delay_max=3, velocity_max=3000, seed=int(table["seed"][0])).run(3)
    assert len(alone.warnings) == 2 and table["warnings"][0] == "; ".join(alone.warnings)
    read = Table.read(tmp_path / "grid.fits", hdu="GRID")
    spelt = table["warnings"][0].replace("Ψ", "Psi").replace("τ", "tau").replace("±", "+/-")
    assert read["warnings"][0] == spelt


def test_products_file_holds_each_points_responses(pool_run, alone):
    from astropy.io import fits

    _, out = pool_run
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with fits.open(out / "products.fits") as products:
            assert [h.name for h in products[1:]] == [f"POINT{i}" for i in range(6)]
            for i, run in enumerate(alone):
                data = products[f"POINT{i}"].data
                assert products[f"POINT{i}"].header["SEED"] == run["seed"]
                assert np.array_equal(data["PSI_TAU"][0], run["transfer_function"])
                assert np.array_equal(data["VELOCITY"][0], run["velocity_axis"])
                assert np.array_equal(data["PSI_V_TAU"][0], run["velocity_delay_map"])


def test_explicit_points_and_ranges(capfd):
    ranges = {"mass": {"log": [1e7, 1e9, 3]}, "inclination": discsim.linear(10, 30, 2)}
    table = discsim.run_grid(ranges, steps=0, workers=1, progress=True)
    bar = capfd.readouterr().err.split("\r")[-1]
    assert bar.startswith("grid: 100%") and "6/6 [" in bar and "point/s]" in bar
    assert table["mass"].tolist() == [1e7, 1e7, 1e8, 1e8, 1e9, 1e9]
    assert table["inclination"].tolist() == [10.0, 30.0] * 3
    assert discsim.log(5, 40, 4) == [5.0, 10.0, 20.0, 40.0]
    assert discsim.linear(0, 1, 11)[3] == 0.3 and discsim.linear(2, 2, 1) == [2.0]
    listed = [{"inclination": 40, "mass": 2e8}, {"mass": 1e7, "inclination": 5}]
    table = discsim.run_grid(listed, steps=0, seed=5, workers=1, progress=False)
    assert table.dtype.names[:2] == ("inclination", "mass")
    assert table[["inclination", "mass"]].tolist() == [(40.0, 2e8), (5.0, 1e7)]
    assert table["seed"].tolist() == spawned_seeds(5, 2)


REFUSED = [
    ({"inclinaton": [10]}, {}, "unknown parameter 'inclinaton'"),
    ({"inclination": []}, {}, "grid parameter inclination has no values"),
    ({"mass": [1e8, 0]}, {}, "point 1 (mass=0.0): mass must be above 0 Msun, got 0"),
    ({"inclination": [10, 95, 100]}, {},
     "point 1 (inclination=95.0): inclination must be from 0 to 90 degrees, got 95 "
     "(and 1 more points refused)"),
    ({"inclination": [10]}, {"outer_radius": 1}, "point 0 (inclination=10.0): "),
    ({"seed": [1, 2]}, {}, "seed is set by the grid"),
    ({"inclination": [10]}, {"inclination": 20}, "inclination both in the grid and fixed"),
    ({"inclination": ["10"]}, {}, "inclination must be a number or None, got '10'"),
    ({"inclination": {"linear": [0, 90]}}, {}, "linear range needs [start, stop, num]"),
    ({"mass": {"log": [0, 1e8, 3]}}, {}, "log range needs start and stop above 0"),
    ([], {}, "the grid has no points"),
    ([{"mass": 1e8}, {"inclination": 3}], {}, "every point names the same parameters"),
    ({"inclination": [10]}, {"lamp_heigth": 1}, "fixed: unknown parameter 'lamp_heigth'"),
]


@pytest.mark.parametrize("grid,fixed,message", REFUSED)
def test_bad_grids_are_refused_before_anything_runs(tmp_path, grid, fixed, message):
    log = tmp_path / "calls"
    with pytest.raises(ValueError) as refused:
        discsim.run_grid(grid, fixed=fixed, steps=STEPS, resume=tmp_path / "points",
                         campaign=functools.partial(faulty_campaign, log), progress=False)
    assert message in str(refused.value)
    assert not (tmp_path / "points").exists() and not log.exists()


def test_bad_run_settings_are_refused():
    cases = [({"workers": 0}, "workers must be a whole number, 1 or more"),
             ({"steps": -1}, "steps must be a whole number, 0 or more"),
             ({"seed": 2**32}, "seed must be a whole number from 0 to 4294967295"),
             ({"campaign": lambda echo: {}}, "the campaign cannot go to the worker processes"),
             ({"products": True}, "products are written into out")]
    for keywords, message in cases:
        with pytest.raises(ValueError, match=message):
            discsim.run_grid(GRID, **keywords, progress=False)


def test_a_data_frame_when_pandas_is_there():
    try:
        import pandas  # noqa: F401
    except ImportError:
        with pytest.raises(ImportError, match="as_dataframe=True needs pandas"):
            discsim.run_grid(GRID, steps=0, as_dataframe=True, progress=False)
        return
    frame = discsim.run_grid(GRID, steps=0, workers=1, as_dataframe=True, progress=False)
    assert list(frame.columns)[:2] == ["inclination", "outer_radius"] and len(frame) == 6


def test_campaign_settings_go_to_echo_campaign():
    if hasattr(discsim.Echo, "campaign"):
        pytest.skip("Echo.campaign's settings are its own tests' to check")
    with pytest.raises(ValueError, match="passed to Echo.campaign, which this discsim does not"):
        discsim.run_grid(GRID, steps=0, campaign={"cadence": 3}, progress=False)


def test_a_point_that_raises_or_kills_its_worker_is_retried_once_then_failed(tmp_path, alone,
                                                                            capsys):
    log = tmp_path / "calls"
    table = discsim.run_grid(GRID, fixed=FIXED, steps=STEPS, seed=SEED, workers=2,
                             campaign=functools.partial(faulty_campaign, log), progress=False)
    tried = calls(log)
    assert tried.count((60.0, 10.0)) == 2 and tried.count((60.0, 20.0)) == 2
    assert table["status"].tolist() == ["ok"] * 3 + ["failed", "ok", "failed"]
    assert table["message"][3] == "RuntimeError: no light curve at this point"
    assert table["message"][5].startswith("the worker process running it died")
    assert table.dtype.names[-5:] == ("peak_lag", "lag_bins", "warnings", "status", "message")
    assert report_failures(table, {"grid": GRID}) == 1
    assert capsys.readouterr().err.splitlines() == [
        'discsim-grid: 2 of 6 points failed (status "failed" in the table):',
        "  point 3 (inclination=60.0, outer_radius=10.0): RuntimeError: no light curve at this "
        "point",
        f"  point 5 (inclination=60.0, outer_radius=20.0): {table['message'][5]}"]
    for row, run in zip(table, alone):
        if row["status"] == "ok":
            assert [bits(row[m]) for m in MOMENTS] == [bits(run["moments"][m]) for m in MOMENTS]
            assert (row["peak_lag"], row["lag_bins"]) == tuple(run["campaign"].values())
        else:
            assert np.isnan(row["centroid_lag"]) and np.isnan(row["peak_lag"])


def test_resume_runs_only_the_points_it_lacks_and_those_that_failed(tmp_path):
    log, points = tmp_path / "calls", tmp_path / "points"
    grid = {"inclination": [10, 30, 60], "outer_radius": [10]}
    run = functools.partial(discsim.run_grid, grid, steps=3, seed=2, workers=1, resume=points,
                            campaign=functools.partial(faulty_campaign, log), progress=False)
    first = run()
    assert first["status"].tolist() == ["ok", "ok", "failed"]
    assert calls(log) == [(10.0, 10.0), (30.0, 10.0), (60.0, 10.0), (60.0, 10.0)]
    assert_same_table(run(), first)
    assert calls(log).count((60.0, 10.0)) == 4 and len(calls(log)) == 6
    # A kill in the middle of writing point 0's line leaves part of it at the end.
    header, *records = points.read_bytes().splitlines(keepends=True)
    points.write_bytes(header + b"".join(records[1:]) + records[0][:20])
    assert_same_table(run(), first)
    assert calls(log).count((10.0, 10.0)) == 2 and len(calls(log)) == 9
    assert_same_table(run(), first)  # point 0, run again, was recorded whole
    assert calls(log).count((10.0, 10.0)) == 2
    with pytest.raises(ValueError, match="holds the points of another grid"):
        discsim.run_grid(grid, steps=4, seed=2, resume=points, progress=False)


def run_cli(*arguments, **kwargs):
    return subprocess.Popen([sys.executable, "-m", "discsim.grid", *map(str, arguments)],
                            env={**os.environ, "PYTHONPATH": PYTHONPATH},
                            stderr=subprocess.PIPE, text=True, **kwargs)


def point_lines(path):
    """The points a resume file holds whole (its first line names the grid)."""
    data = path.read_bytes() if path.exists() else b""
    return [json.loads(line)["index"] for line in data.split(b"\n")[1:-1]]


def test_command_line_killed_and_started_again_computes_only_the_rest(tmp_path, pool_run):
    grid_file, points, out = tmp_path / "grid.toml", tmp_path / "points", tmp_path / "out"
    grid_file.write_text(GRID_TOML)
    command = (grid_file, "--workers", "1", "--resume", points, "--out", out)
    first = run_cli(*command, start_new_session=True)
    try:
        deadline = time.monotonic() + 300
        while len(point_lines(points)) < 2 and first.poll() is None:
            assert time.monotonic() < deadline, "no point finished in 300 s"
            time.sleep(0.02)
    finally:
        os.killpg(first.pid, signal.SIGKILL)
        first.communicate()
    assert first.returncode == -signal.SIGKILL
    before = point_lines(points)
    assert 2 <= len(before) < 6 and not out.exists()

    second = run_cli(*command)
    _, stderr = second.communicate(timeout=600)
    assert second.returncode == 0, stderr
    after = point_lines(points)
    assert after[:len(before)] == before and sorted(after) == list(range(6))
    from astropy.table import Table
    assert_same_table(Table.read(out / "grid.fits", hdu="GRID", mask_invalid=False).as_array(),
                      pool_run[0])


@pytest.mark.parametrize("toml,message", [
    ("steps = 5\n[grid]\ninclination = [10, 100]\n", "point 1 (inclination=100.0): "),
    ("[grid]\ninclination = [10]\n[[points]]\nmass = 1\n", "either a [grid] table or [[points]]"),
    ("[grid]\ninclination = [10]\nsteps = 3\n", "steps is set by the grid"),
    ("[grid]\ninclination = [10]\n[fixed]\nmas = 3\n", "fixed: unknown parameter 'mas'"),
    ("[grid]\ninclination = [10]\n[fixd]\nmass = 3\n", "unknown fixd (known: "),
    ("[grid\n", "is not TOML"),
])
def test_command_line_refuses_bad_grid_files(tmp_path, toml, message):
    (tmp_path / "grid.toml").write_text(toml)
    refused = run_cli(tmp_path / "grid.toml", "--out", tmp_path / "out")
    _, stderr = refused.communicate(timeout=120)
    assert refused.returncode == 2 and stderr.startswith("discsim-grid: ") and message in stderr
    assert not (tmp_path / "out").exists()


@pytest.fixture(scope="module")
def dask_cluster(tmp_path_factory):
    """A Dask scheduler and two single-thread workers on 127.0.0.1, on free ports, started as a
    user starts them by hand and stopped at the end whatever happens. A point whose worker dies
    twice has failed (allowed-failures 1); each worker takes one point at a time."""
    distributed = pytest.importorskip("distributed")
    folder = tmp_path_factory.mktemp("dask")
    address_file = folder / "scheduler.json"
    env = {**os.environ, "PYTHONPATH": PYTHONPATH,
           "DASK_DISTRIBUTED__SCHEDULER__ALLOWED_FAILURES": "1",
           "DASK_DISTRIBUTED__SCHEDULER__WORKER_SATURATION": "1.0"}
    commands = [[sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                 "--port", "0", "--no-dashboard", "--scheduler-file", address_file]]
    commands += [[sys.executable, "-m", "distributed.cli.dask_worker",
                  "--scheduler-file", address_file,
                  "--host", "127.0.0.1", "--nworkers", "1", "--nthreads", "1", "--no-dashboard",
                  "--local-directory", folder / f"worker{n}"] for n in (1, 2)]
    started = []
    try:
        for n, command in enumerate(commands):
            with open(folder / f"log{n}", "w") as log:
                started.append(subprocess.Popen(list(map(str, command)), env=env, stdout=log,
                                                stderr=subprocess.STDOUT, cwd=folder,
                                                start_new_session=True))
            deadline = time.monotonic() + 120
            while n == 0 and not address_file.exists():
                assert time.monotonic() < deadline, (folder / "log0").read_text()
                time.sleep(0.1)
        address = json.loads(address_file.read_text())["address"]
        with distributed.Client(address, timeout=120) as client:
            client.wait_for_workers(2, timeout=120)
        yield address, address_file
    finally:
        for process in started:
            os.killpg(process.pid, signal.SIGTERM)
        for process in started:
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()


def test_dask_rows_are_the_pools(dask_cluster, pool_run, tmp_path):
    from astropy.table import Table

    address, address_file = dask_cluster
    table = discsim.run_grid(GRID, fixed=FIXED, steps=STEPS, seed=SEED, scheduler=address,
                             progress=False)
    assert_same_table(table, pool_run[0])
    (tmp_path / "grid.toml").write_text(GRID_TOML)
    command = run_cli(tmp_path / "grid.toml", "--scheduler", address_file, "--out", tmp_path)
    _, stderr = command.communicate(timeout=600)
    assert command.returncode == 0, stderr
    assert_same_table(Table.read(tmp_path / "grid.fits", hdu="GRID", mask_invalid=False)
                      .as_array(), pool_run[0])


def test_dask_point_that_raises_or_kills_its_worker_fails_after_one_retry(
        tmp_path, dask_cluster, alone):
    from distributed import Client

    log = tmp_path / "calls"
    with Client(dask_cluster[0]) as client:
        table = discsim.run_grid(GRID, fixed=FIXED, steps=STEPS, seed=SEED, scheduler=client,
                                 campaign=functools.partial(faulty_campaign, log),
                                 progress=False)
        assert client.status == "running"  # a client passed in is the caller's to close
    tried = calls(log)
    assert tried.count((60.0, 10.0)) == 2 and tried.count((60.0, 20.0)) == 2
    assert table["status"].tolist() == ["ok"] * 3 + ["failed", "ok", "failed"]
    assert table["message"][3] == "RuntimeError: no light curve at this point"
    assert table["message"][5].startswith("the worker process running it died (KilledWorker")
    assert table["peak_lag"][4] == alone[4]["campaign"]["peak_lag"]
