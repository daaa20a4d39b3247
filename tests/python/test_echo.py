"""discsim.Echo against cases worked by hand: a thin ring lit from its centre, a lamp-post above
a face-on ring, an edge-on ring's orbital speed; its files read back with astropy and compared
with the command line's; the setups it refuses."""

import csv
import json
import math
import os
import warnings

import numpy as np
import pytest
from astropy.io import fits
from astropy.table import Table
from astropy.wcs import WCS

import discsim

# sqrt(GM/R) for 1e8 solar masses at 10 light-days, by hand: GM = 1.32712440018e28 m^3 s^-2,
# R = 10 * 86400 * 299792458 m, sqrt(GM/R) = 7158.0 km/s.
RING_SPEED = 7158.0


def ring(radius=10.0, inclination=30.0, **more):
    return dict(mass=1e8, inner_radius=radius, outer_radius=radius, inclination=inclination,
                **more)


@pytest.mark.parametrize("inclination", [30.0, 70.0])
def test_a_thin_ring_lit_from_its_centre(inclination):
    # Every particle is R from the lamp: equal weights, lags R - R sin(i) cos(phi), from
    # R(1 - sin i) to R(1 + sin i), R on average; speeds along the line of sight up to
    # sqrt(GM/R) sin i.
    m = discsim.Echo(seed=2, delay_step=0.1, **ring(inclination=inclination)).run(300)
    sin_i = math.sin(math.radians(inclination))
    assert m.moments["centroid_lag"] == pytest.approx(10.0, rel=0.01)
    lit = m.delay_axis[m.transfer_function > 0]
    assert lit.min() == pytest.approx(10.0 * (1 - sin_i), abs=0.1)
    assert lit.max() == pytest.approx(10.0 * (1 + sin_i), abs=0.1)
    assert np.abs(m.velocity).max() == pytest.approx(RING_SPEED * sin_i, rel=0.01)
    assert (m.delay >= 10.0 * (1 - sin_i) - 1e-3).all() and (m.delay <= 10.0 * (1 + sin_i) + 1e-3).all()
    assert m.warnings == []


def test_an_edge_on_ring_moves_at_the_orbital_speed():
    m = discsim.Echo(seed=1, **ring(inclination=90.0)).run(2)
    assert np.abs(m.velocity).max() == pytest.approx(RING_SPEED, rel=0.01)


def test_the_lamp_post_above_a_face_on_ring():
    # sqrt(R^2 + h^2) + h = sqrt(125) + 5 = 16.1803 days for every particle.
    m = discsim.Echo(seed=1, lamp_height=5.0, delay_step=0.1, **ring(inclination=0.0)).run(20)
    np.testing.assert_allclose(m.delay, 16.1803, atol=1e-3)
    assert m.delay_axis[np.argmax(m.transfer_function)] == pytest.approx(16.15)


def test_receding_particles_have_positive_velocities():
    # Around a lamp at the centre each particle keeps its distance, so its lag grows exactly
    # while it moves away from the observer.
    m = discsim.Echo(seed=3, **ring(inclination=50.0)).run(3)
    before = m.delay.copy()
    m.run(1)
    grew = m.delay - before
    moving = np.abs(grew) > 1e-4
    assert moving.sum() > 9000
    assert np.array_equal(grew[moving] > 0, m.velocity[moving] > 0)


def test_grids_warn_when_light_falls_beyond_them():
    m = discsim.Echo(seed=1, delay_max=8.0, **ring(inclination=60.0)).run(50)
    assert any("beyond delay_max" in w for w in m.warnings)
    # The grid ends at delay_max rounded up to a whole bin.
    step = m.delay_axis[1] - m.delay_axis[0]
    assert 8.0 <= m.delay_axis[-1] + step / 2 < 8.0 + step


def test_runs_repeat_and_write_the_command_lines_files(tmp_path, headless):
    setup = dict(mass=3e7, inner_radius=1.5, outer_radius=12.0, inclination=40.0,
                 opening_angle=10.0, lamp_height=2.0, delay_step=0.25)
    m = discsim.Echo(seed=5, **setup).run(200)
    again = discsim.Echo(seed=5, **setup).run(200)
    assert np.array_equal(m.transfer_function, again.transfer_function)
    m.write(tmp_path / "py")
    args = [f"--echo={k}={v!r}" for k, v in setup.items()]
    status, _, err = headless("--seed", 5, "--steps", 200, *args, "--observe", tmp_path / "cli")
    assert status == 0, err
    for name in ["transfer_function.csv", "line_profile.csv", "velocity_delay.csv"]:
        assert (tmp_path / "py" / name).read_bytes() == (tmp_path / "cli" / name).read_bytes()
    py_summary = json.loads((tmp_path / "py" / "summary.json").read_text())
    cli_summary = json.loads((tmp_path / "cli" / "summary.json").read_text())
    assert py_summary["moments"] == cli_summary["moments"] == m.moments
    # Each names the program that wrote it, in the summary and in the FITS header alike.
    assert py_summary["program"]["name"] == "discsim (Python module)"
    assert cli_summary["program"]["name"] == "discsim-headless"
    for folder, program in [("py", "discsim (Python module)"), ("cli", "discsim-headless")]:
        with fits.open(tmp_path / folder / "echo.fits") as hdul:
            assert hdul[0].header["PROGRAM"] == program


def test_folder_names_are_bytes_whatever_their_encoding(tmp_path):
    # A str that came from a name that is not UTF-8 (surrogate escapes), and bytes: each makes
    # the folder of exactly those bytes, and a refusal names it the same way.
    m = discsim.Echo(seed=1).run(2)
    root = os.fsencode(tmp_path)
    m.write(os.path.join(tmp_path, os.fsdecode(b"caf\xe9")))
    m.write(os.path.join(root, b"raw\xff"))
    assert sorted(os.listdir(root)) == [b"caf\xe9", b"raw\xff"]
    for name in (b"caf\xe9", b"raw\xff"):
        with open(os.path.join(root, name, b"summary.json"), encoding="utf-8") as f:
            assert json.load(f)["moments"] == m.moments
    with pytest.raises(ValueError, match="caf\udce9/summary.json/x: Not a directory"):
        m.write(os.path.join(tmp_path, os.fsdecode(b"caf\xe9"), "summary.json", "x"))


def test_echo_fits_reads_without_a_warning_and_its_wcs_gives_the_csv_centres(tmp_path):
    m = discsim.Echo(seed=1, inclination=45.0, delay_step=0.5).run(100)
    m.write(tmp_path)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with fits.open(tmp_path / "echo.fits") as hdul:
            header = hdul[0].header
            wcs = WCS(header)
            image = hdul[0].data
            transfer = Table.read(hdul["TRANSFER"])
            line = Table.read(hdul["LINE"])
    assert header["DATE"].startswith("20") and header["MASS"] == 1e8
    assert (header["CTYPE1"], header["CUNIT1"], header["CTYPE2"], header["CUNIT2"]) == (
        "VELO", "km/s", "LAG", "d")
    with open(tmp_path / "velocity_delay.csv", newline="") as f:
        cells = list(csv.DictReader(f))
    rows, columns = image.shape
    assert len(cells) == rows * columns
    j, i = np.divmod(np.arange(len(cells)), columns)
    velocity, lag = wcs.pixel_to_world_values(i, j)
    np.testing.assert_allclose(velocity / 1000.0, [float(c["velocity_km_s"]) for c in cells],
                               rtol=1e-12, atol=1e-9)  # WCS works in m/s
    np.testing.assert_allclose(lag, [float(c["lag_d"]) for c in cells], rtol=1e-12)
    np.testing.assert_array_equal(image[j, i], [float(c["psi_per_d_per_km_s"]) for c in cells])
    np.testing.assert_array_equal(transfer["LAG"], m.delay_axis)
    np.testing.assert_array_equal(line["VELOCITY"], m.velocity_axis)
    # Half-day lag bins from 0, centred on 0.25, 0.75, ...; velocity bins evenly spaced and
    # symmetric about 0.
    np.testing.assert_allclose(transfer["LAG"], 0.25 + 0.5 * np.arange(len(transfer)), rtol=1e-15)
    v = np.asarray(line["VELOCITY"])
    np.testing.assert_allclose(np.diff(v), v[1] - v[0], rtol=1e-12)
    np.testing.assert_allclose(v, -v[::-1], rtol=1e-12)
    assert str(transfer["PSI"].unit) == "1 / d"
    assert np.sum(transfer["PSI"]) * 0.5 == pytest.approx(1.0)


@pytest.mark.parametrize("keywords, message", [
    (dict(mass=0), "mass must be above 0"),
    (dict(inclination=95), "inclination must be from 0 to 90"),
    (dict(inner_radius=30), "must not lie beyond outer_radius"),
    (dict(inner_radius=2, inner_radius_rg=100), "inner_radius or inner_radius_rg"),
    (dict(delay_step=0.001), "too fine for this disc"),
    (dict(illumination_index=12), "illum_exponent must lie from -10 to 10"),
])
def test_setups_that_cannot_run_are_refused(keywords, message):
    with pytest.raises(ValueError, match=message):
        discsim.Echo(**keywords)


@pytest.mark.parametrize("keywords", [dict(mass="1e8"), dict(inclination=True), dict(tilt=3)])
def test_keywords_of_the_wrong_kind_are_type_errors(keywords):
    with pytest.raises(TypeError):
        discsim.Echo(**keywords)


def test_the_command_line_refuses_what_python_refuses(headless):
    status, _, err = headless("--echo", "mass=0", "--observe", "out")
    assert status == 2 and "mass must be above 0" in err
    status, _, err = headless("--echo", "mass=1e8", "--set", "r_min=3", "--observe", "out")
    assert status == 2 and "does not take --set" in err
    status, _, err = headless("--echo", "mass=1e8")
    assert status == 2 and "needs --observe DIR" in err
