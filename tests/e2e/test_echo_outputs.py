"""discsim-headless --observe read back as an astronomer would: echo.fits with astropy, the
echo products' CSV and summary.json, the plot ranges, and the provenance of PNG frames.

Run by CTest with Debian's /usr/bin/python3 -m pytest; DISCSIM_HEADLESS names the program.
"""

import csv
import json
import math
import os
import re
import sys
import warnings

import numpy as np
import pytest
from astropy.io import fits
from astropy.table import Table
from astropy.wcs import WCS

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from discsim_testing import png_text, run as run_program  # noqa: E402

TOOL = os.environ.get("DISCSIM_HEADLESS", "build/discsim-headless")

# The run most tests read: tilted, with one model parameter changed, so that every axis,
# parameter and title has something to show.
ARGS = ["--seed", "3", "--steps", "300", "--set", "view_tilt_deg=60", "--set", "drift_rate=0.01"]


def run(args, check=True):
    result = run_program(TOOL, *args, timeout=600)
    if check:
        assert result.returncode == 0, result.stderr
    return result


@pytest.fixture(scope="module")
def observed(tmp_path_factory):
    base = tmp_path_factory.mktemp("echo")
    out = base / "obs"
    frame = base / "frame.png"
    command = [TOOL, *ARGS, "--observe", str(out), "--frame", str(frame)]
    run(command[1:])
    return {"dir": out, "frame": frame, "command": command}


def rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def summary_of(folder):
    with open(folder / "summary.json") as f:
        return json.load(f)


def test_map_image_has_linear_axes_and_the_csv_values(observed):
    out = observed["dir"]
    with fits.open(out / "echo.fits") as hdul:
        image = hdul[0]
        h = image.header
        assert h["NAXIS"] == 2
        assert (h["CTYPE1"], h["CTYPE2"]) == ("LOSVEL", "DELAY")
        # Model units are no FITS units: named in keywords of their own, not in unit cards.
        assert (h["VUNIT"], h["DUNIT"], h["WUNIT"]) == ("model_velocity", "model_length",
                                                        "model_length**-2")
        assert not {"CUNIT1", "CUNIT2", "BUNIT"} & set(h)
        assert h["DATE"].startswith("20")
        assert h["CDELT1"] == 100.0  # velocity_span 100000 over 1000 bins
        assert h["CDELT2"] == 1.0
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # astropy must take the WCS as it stands
            wcs = WCS(h)
        data = image.data
        assert data.dtype.kind == "f" and data.dtype.itemsize == 8

        # Every cell of velocity_delay.csv lies at the pixel its world coordinates give, with the
        # same weight to the last bit; every pixel is one of those cells.
        cells = rows(out / "velocity_delay.csv")
        assert len(cells) == data.size
        velocity = np.array([float(c["velocity"]) for c in cells])  # the bins' centres
        delay = np.array([float(c["delay"]) for c in cells])  # the bins' centres
        weight = np.array([float(c["weight"]) for c in cells])
        x, y = wcs.world_to_pixel_values(velocity, delay)
        i, j = np.rint(x).astype(int), np.rint(y).astype(int)
        assert np.all(np.abs(x - i) < 1e-9) and np.all(np.abs(y - j) < 1e-9)
        assert np.array_equal(data[j, i], weight)
        assert len(set(zip(i, j))) == data.size


def test_tables_hold_the_responses_and_the_unweighted_histogram(observed):
    out = observed["dir"]
    with fits.open(out / "echo.fits") as hdul:
        image = hdul[0].data
        delay = hdul["DELAY_RESPONSE"].data
        line = hdul["LINE_PROFILE"].data
        assert hdul["DELAY_RESPONSE"].header["CUNITS"] == "model_length"
        assert hdul["LINE_PROFILE"].header["CUNITS"] == "model_velocity"
        assert len(delay) == len(line) == 1001

        first_delay_bin = hdul[0].header["DBIN1"]
        first_profile_bin = hdul[0].header["VBIN1"]
        # Ψ(τ) is the map summed over velocity, Ψ(v) summed over delay (numpy sums in another
        # order, so to rounding); both are empty outside the map's rectangle.
        rows_of_map = np.zeros(1001)
        rows_of_map[first_delay_bin : first_delay_bin + image.shape[0]] = image.sum(axis=1)
        columns_of_map = np.zeros(1001)
        columns_of_map[first_profile_bin : first_profile_bin + image.shape[1]] = image.sum(axis=0)
        np.testing.assert_allclose(delay["PSI"], rows_of_map, rtol=1e-12, atol=0)
        np.testing.assert_allclose(line["PSI"], columns_of_map, rtol=1e-12, atol=0)
        np.testing.assert_allclose(delay["PSI_UNIT_SUM"].sum(), 1.0, rtol=1e-12)
        np.testing.assert_allclose(line["PSI_UNIT_SUM"].sum(), 1.0, rtol=1e-12)

        # The same numbers as the CSV files, to the last bit.
        for name, table, coordinate in (
            ("delay_response.csv", delay, "DELAY"),
            ("velocity_response.csv", line, "VELOCITY"),
        ):
            for b, r in enumerate(rows(out / name)):
                assert int(r["bin"]) == b == table["BIN"][b]
                assert float(r["delay" if coordinate == "DELAY" else "velocity"]) == table[
                    coordinate
                ][b]
                assert float(r["weight"]) == table["PSI"][b]
                assert float(r["unit_sum"]) == table["PSI_UNIT_SUM"][b]
        hist = rows(out / "delay_hist.csv")
        assert [float(r["count"]) for r in hist] == list(delay["PARTICLE_STEPS"])
        profile = rows(out / "line_profile.csv")
        assert [np.float32(r["weight"]) for r in profile] == list(line["SINGLE_SUM"])
        # Bin centres: delays from the source's depth, velocities from -span/2.
        assert delay["DELAY"][1] - delay["DELAY"][0] == 1.0
        assert line["VELOCITY"][500] == 50.0


def test_headers_carry_the_run_and_the_moments(observed):
    out = observed["dir"]
    summary = summary_of(out)
    with fits.open(out / "echo.fits") as hdul:
        primary = hdul[0].header
        assert primary["PROGRAM"] == "discsim-headless"
        assert re.fullmatch(r"\d+\.\d+\.\d+", primary["VERSION"])
        assert primary["VERSION"] == summary["program"]["version"]
        assert primary["SEED"] == 3
        assert primary["STEPS"] == 300
        for name, value in summary["parameters"].items():
            # Every parameter, read back to the same single-precision value.
            assert np.float32(primary[name]) == np.float32(value), name
        assert np.float32(primary["drift_rate"]) == np.float32(0.01)
        assert "drift_rate=0.01" in primary["COMMAND"]

        echo = summary["echo"]
        d = hdul["DELAY_RESPONSE"].header
        assert d["CENTLAG"] == echo["centroid_lag"]
        assert d["MEDLAG"] == echo["median_lag"]
        assert d["LAGQ1"] == echo["lag_lower_quartile"]
        assert d["LAGQ3"] == echo["lag_upper_quartile"]
        assert d["MEANDLY"] == summary["mean_delay"]
        line = hdul["LINE_PROFILE"].header
        assert line["VCENT"] == echo["velocity_centroid"]
        assert line["FWHM"] == echo["fwhm"]
        assert line["SIGLINE"] == echo["sigma_line"]

        # The centroid lag is the weighted mean delay, computed here independently.
        table = hdul["DELAY_RESPONSE"].data
        assert math.isclose(
            np.average(table["DELAY"], weights=table["PSI"]), echo["centroid_lag"], rel_tol=1e-12
        )
        # The light-weighted lag is not the unweighted mean delay: the source lights its own side.
        assert echo["centroid_lag"] < summary["mean_delay"]
        assert echo["lag_lower_quartile"] < echo["median_lag"] < echo["lag_upper_quartile"]


def test_an_empty_map_gives_an_empty_image_and_undefined_moments(tmp_path):
    run(["--seed", "2", "--steps", "1", "--observe", str(tmp_path / "o")])
    with fits.open(tmp_path / "o" / "echo.fits") as hdul:
        assert hdul[0].header["NAXIS"] == 0
        assert hdul[0].data is None
        assert hdul[0].header["SEED"] == 2
        assert not hdul["DELAY_RESPONSE"].data["PSI"].any()
        assert hdul["DELAY_RESPONSE"].data["PARTICLE_STEPS"].sum() == 10000  # step 1 counts
        assert hdul["DELAY_RESPONSE"].header["CENTLAG"] is None or isinstance(
            hdul["DELAY_RESPONSE"].header["CENTLAG"], fits.card.Undefined
        )


def test_summary_says_what_ran_in_what_units(observed):
    summary = summary_of(observed["dir"])
    assert summary["command_line"] == observed["command"]
    assert summary["program"]["name"] == "discsim-headless"
    assert summary["changed_parameters"] == {"view_tilt_deg": 60.0, "drift_rate": 0.01}
    assert set(summary["units"]) >= {"velocity", "delay", "weight"}
    assert summary["bins"]["velocity_width"] == 100.0
    assert summary["bins"]["delay_width"] == 1.0
    for key in ("centroid_lag", "median_lag", "velocity_centroid", "fwhm", "sigma_line"):
        assert math.isfinite(summary["echo"][key]), key


def test_csv_numbers_read_back_exactly(observed):
    # Doubles with 17 significant digits: printing the value read back gives the same text.
    for name in ("delay_response.csv", "velocity_response.csv"):
        with open(observed["dir"] / name) as f:
            next(f)
            for line in f:
                for text in line.strip().split(",")[1:]:
                    assert "%.17g" % float(text) == text, (name, text)


def test_delays_read_back_exactly_when_the_source_is_off_the_sky_plane(tmp_path):
    # With the source off to the side of a tilted disc its depth is no round number, and every
    # bin edge and centre carries it: each must read back to the double that was binned.
    out = tmp_path / "o"
    run(["--seed", "1", "--steps", "3", "--set", "view_tilt_deg=40", "--set",
         "source_azimuth_deg=90", "--observe", str(out)])
    source_depth = float(np.float32(summary_of(out)["source_depth"]))
    assert source_depth != round(source_depth)
    for r in rows(out / "delay_hist.csv"):
        assert float(r["delay"]) == (int(r["bin"]) - 1) + source_depth + 0.5, r
    for r in rows(out / "delay_response.csv"):
        assert float(r["delay"]) == (int(r["bin"]) - 1) + source_depth + 0.5, r
    for r in rows(out / "velocity_delay.csv")[:2000]:
        assert float(r["delay"]) == (int(r["delay_bin"]) - 1) + source_depth + 0.5, r


def test_titles_name_every_changed_parameter(observed):
    script = (observed["dir"] / "plots.gp").read_text()
    # Underscores are escaped for gnuplot's enhanced text, which would take them for subscripts.
    titles = [
        line.replace("\\\\_", "_")
        for line in script.splitlines()
        if line.startswith(("set title", "set multi"))
    ]
    assert len([t for t in titles if "set: view_tilt_deg=60, drift_rate=0.01" in t]) == 4
    assert "central 99.9 % of the weight" in script


def plot_ranges(script):
    return [line for line in script.splitlines() if re.match(r"set [xy]range", line)]


def test_fixed_ranges_are_shared_across_a_series(tmp_path):
    fixed = ["--plot-velocity-range", "-9000,9000", "--plot-delay-range", "0,450"]
    scripts, defaults = [], []
    for tilt in ("0", "60"):
        common = ["--seed", "1", "--steps", "30", "--set", f"view_tilt_deg={tilt}"]
        run(common + fixed + ["--observe", str(tmp_path / f"fixed{tilt}")])
        run(common + ["--observe", str(tmp_path / f"own{tilt}")])
        scripts.append((tmp_path / f"fixed{tilt}" / "plots.gp").read_text())
        defaults.append((tmp_path / f"own{tilt}" / "plots.gp").read_text())
    assert plot_ranges(scripts[0]) == plot_ranges(scripts[1])
    assert "set xrange [-9000:9000]" in scripts[0]
    assert "set xrange [0:450]" in scripts[0]
    assert "fixed by --plot-velocity-range" in scripts[0]
    # Without them each run picks its own: the tilted disc's profile is far wider.
    assert plot_ranges(defaults[0]) != plot_ranges(defaults[1])


def test_frames_carry_their_provenance(observed):
    text = png_text(observed["frame"].read_bytes())
    assert text["Seed"] == "3"
    assert text["Steps"] == "300"
    assert re.fullmatch(r"\d+\.\d+\.\d+", text["Version"])
    assert text["Software"] == "discsim-headless " + text["Version"]
    parameters = dict(line.split("=") for line in text["Parameters"].splitlines())
    assert parameters["view_tilt_deg"] == "60"
    assert parameters["drift_rate"] == "0.01"
    assert parameters["kepler_k"] == "30"
    assert parameters["illum_exponent"] == "2"  # the run was observed
    assert "--frame" in text["Command"]


def test_a_clock_seeded_frame_names_its_seed(tmp_path):
    result = run(["--steps", "2", "--frame", str(tmp_path / "f.png")])
    match = re.fullmatch(
        r"discsim-headless: seeded from the clock: seed (\d+) \(--seed \1 repeats this run\)\n",
        result.stderr,
    )
    assert match, result.stderr
    assert png_text((tmp_path / "f.png").read_bytes())["Seed"] == match.group(1)
    assert "illum_exponent" not in png_text((tmp_path / "f.png").read_bytes())["Parameters"]


def test_astropy_reads_every_part_without_a_warning(observed):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with fits.open(observed["dir"] / "echo.fits") as hdul:
            WCS(hdul[0].header)
            for hdu in hdul[1:]:
                Table.read(hdu)


@pytest.mark.parametrize("name", ["out/", "out//", "new/deeper/"])
def test_a_folder_named_with_a_trailing_slash_is_made_like_any_other(tmp_path, name):
    result = run_program(TOOL, "--seed", "1", "--steps", "5", "--observe", name, cwd=tmp_path,
                         timeout=600)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / name / "summary.json").is_file()
