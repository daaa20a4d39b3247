"""The campaign functions of the module against numpy's own computations and cases worked by hand:
the damped random walk's statistics, echoes of delta and top-hat transfer functions, the lag of a
shifted series, FR/RSS errors repeated from one seed; and the inputs each refuses."""

import contextlib
import io
import json

import numpy as np
import pytest

import discsim


# The damped random walk.

def test_a_walk_without_spread_stays_at_its_mean():
    np.testing.assert_array_equal(discsim.drw([0.0, 0.5, 7.0], 10.0, 0.0, 3.25, 1), 3.25)


def test_a_long_walk_has_the_mean_spread_and_memory_asked_for():
    times = np.arange(0.0, 100000.0, 1.0)  # 10,000 damping times
    flux = discsim.drw(times, 10.0, 0.2, 5.0, seed=7)
    assert flux.shape == times.shape
    assert flux.mean() == pytest.approx(5.0, abs=0.02)
    assert flux.std() == pytest.approx(0.2, rel=0.03)
    # One day apart the walk keeps exp(-1/10) of its departure from the mean.
    d = flux - flux.mean()
    assert np.dot(d[:-1], d[1:]) / np.dot(d, d) == pytest.approx(np.exp(-0.1), abs=0.02)


def test_a_seed_gives_one_walk_on_any_grid_of_times():
    times = np.sort(np.random.default_rng(1).uniform(0.0, 300.0, 200))
    a = discsim.drw(times, 50.0, 1.0, 0.0, 11)
    assert np.array_equal(a, discsim.drw(times, 50.0, 1.0, 0.0, 11))
    assert not np.array_equal(a, discsim.drw(times, 50.0, 1.0, 0.0, 12))


# The echo.

def regular_continuum(step=0.5, days=200.0, seed=3):
    times = np.arange(0.0, days + step / 2, step)
    return times, discsim.drw(times, 30.0, 1.0, 10.0, seed)


def test_a_delta_transfer_function_shifts_the_continuum():
    ct, cf = regular_continuum()
    axis = 0.25 + 0.5 * np.arange(40)  # bin centres, days
    psi = np.zeros(40)
    psi[10] = 2.0  # all the light at 5.25 days, unit integral
    t = np.arange(6.0, 200.0, 0.7)
    line = discsim.reverberate(t, ct, cf, axis, psi)
    np.testing.assert_allclose(line, np.interp(t - 5.25, ct, cf), rtol=1e-13)


@pytest.mark.parametrize("method", ["direct", "fft", "auto"])
def test_a_top_hat_transfer_function_is_numpys_convolution(method):
    ct, cf = regular_continuum(step=0.25, days=100.0)
    axis = 0.25 * np.arange(60)  # centres from 0
    psi = np.where((axis >= 4.0) & (axis <= 9.0), 3.0, 0.0)  # not of unit integral
    w = psi * 0.25
    expected = np.convolve(cf, w)[: len(cf)]
    defined = np.arange(len(cf)) >= 36  # 9 days of continuum needed before each time
    line = discsim.reverberate(ct, ct, cf, axis, psi, method=method)
    np.testing.assert_allclose(line[defined], expected[defined], rtol=1e-12)
    assert np.isnan(line[~defined]).all()


def test_a_straight_continuum_however_sampled_is_delayed_by_the_centroid():
    # A straight line C(t) = a + b t is its own resampling, so L(t) = a + b (t - sum w tau).
    ct = np.array([0.0, 0.3, 1.9, 2.0, 4.7, 8.0, 8.2, 13.0, 20.0])
    cf = 2.0 + 0.5 * ct
    axis = 0.5 + np.arange(6)
    psi = np.array([0.0, 1.0, 2.0, 0.0, 1.0, 0.0]) / 4.0
    t = np.array([5.0, 9.1, 12.5, 20.0])
    line = discsim.reverberate(t, ct, cf, axis, psi)
    centroid = np.sum(psi * axis) / np.sum(psi)
    np.testing.assert_allclose(line, 2.0 + 0.5 * (t - centroid), rtol=1e-13)


def test_an_uneven_continuum_is_resampled_every_delay_step_first():
    rng = np.random.default_rng(5)
    ct = np.cumsum(rng.uniform(0.2, 3.0, 80))
    cf = rng.normal(5.0, 1.0, 80)
    step = 0.4
    axis = 0.1 + step * np.arange(25)
    psi = rng.uniform(0.0, 1.0, 25)
    t = np.linspace(ct[0] + 11.0, ct[-1] - 1.0, 57)
    grid = ct[0] + step * np.arange(int((ct[-1] - ct[0]) / step) + 1)
    resampled = np.interp(grid, ct, cf)
    expected = sum(p * step * np.interp(t - tau, grid, resampled) for p, tau in zip(psi, axis))
    np.testing.assert_allclose(discsim.reverberate(t, ct, cf, axis, psi), expected, rtol=1e-12)


def test_the_line_is_nan_where_the_continuum_does_not_reach():
    ct, cf = regular_continuum(step=1.0, days=50.0)
    axis = 0.5 + np.arange(10)
    psi = np.zeros(10)
    psi[[2, 6]] = 0.5  # 2.5 and 6.5 days
    line = discsim.reverberate([6.0, 6.5, 30.0, 52.5, 52.6], ct, cf, axis, psi)
    assert np.isnan(line[0]) and np.isfinite(line[1:4]).all() and np.isnan(line[4])


# The ICCF and its errors.

def shifted_pair(shift, cadence=1.0, days=300.0, seed=4):
    """A walk and the same walk `shift` days later, both observed every `cadence` days."""
    fine = np.arange(-100.0, days + 100.0, 0.05)
    walk = discsim.drw(fine, 40.0, 1.0, 10.0, seed)
    t = np.arange(0.0, days, cadence)
    return t, np.interp(t, fine, walk), t, np.interp(t - shift, fine, walk)


@pytest.mark.parametrize("shift", [7.0, -5.0, 12.5])
def test_the_iccf_finds_the_shift_of_a_series_with_its_sign(shift):
    t1, f1, t2, f2 = shifted_pair(shift)
    r = discsim.iccf(t1, f1, t2, f2, -30.0, 30.0, 0.5)
    assert r["peak_lag"] == shift
    assert r["centroid_lag"] == pytest.approx(shift, abs=0.5)
    assert r["r_max"] == pytest.approx(1.0, abs=0.01)
    np.testing.assert_allclose(r["lags"], np.arange(-30.0, 30.25, 0.5))
    assert r["r"].shape == r["lags"].shape and np.nanmax(r["r"]) == r["r_max"]


def test_the_centroid_weighs_the_lags_around_the_peak_by_r():
    t1, f1, t2, f2 = shifted_pair(6.0, cadence=3.0)
    r = discsim.iccf(t1, f1, t2, f2, -20.0, 20.0, 0.25, threshold=0.9)
    lags, values = r["lags"], r["r"]
    peak = int(np.nanargmax(values))
    lo = hi = peak
    while lo > 0 and values[lo - 1] >= 0.9 * r["r_max"]:
        lo -= 1
    while hi < len(values) - 1 and values[hi + 1] >= 0.9 * r["r_max"]:
        hi += 1
    run = slice(lo, hi + 1)
    assert r["centroid_lag"] == pytest.approx(
        np.sum(values[run] * lags[run]) / np.sum(values[run]), rel=1e-12)


def errors_of(seed, **more):
    t1, f1, t2, f2 = shifted_pair(8.0, cadence=2.0, days=200.0)
    e1 = np.full_like(f1, 0.02)
    e2 = np.full_like(f2, 0.03)
    return discsim.iccf_errors(t1, f1 + 0.0, e1, t2, f2, e2, -20.0, 30.0, 0.5,
                               realisations=200, seed=seed, **more)


def test_fr_rss_repeats_from_its_seed_and_summarises_its_own_distribution():
    a, b, c = errors_of(5), errors_of(5), errors_of(6)
    for key in ["centroids", "peaks"]:
        assert np.array_equal(a[key], b[key])
    assert not np.array_equal(a["centroids"], c["centroids"])
    assert len(a["centroids"]) + a["failed"] == 200 == a["realisations"]
    for lag in ["centroid", "peak"]:
        values = a[lag + "s"]
        assert a[lag + "_median"] == pytest.approx(np.percentile(values, 50.0), rel=1e-12)
        assert a[lag + "_low"] == pytest.approx(np.percentile(values, 15.87), rel=1e-12)
        assert a[lag + "_high"] == pytest.approx(np.percentile(values, 84.13), rel=1e-12)
    assert a["centroid_low"] < 8.0 < a["centroid_high"]
    assert a["centroid_high"] - a["centroid_low"] < 3.0


def test_without_resampling_or_noise_every_realisation_is_the_iccf_itself():
    t1, f1, t2, f2 = shifted_pair(8.0, cadence=2.0, days=200.0)
    e = np.ones_like(f1)
    result = discsim.iccf_errors(t1, f1, e, t2, f2, e, -20.0, 30.0, 0.5, realisations=5,
                                 random_subset=False, flux_randomisation=False)
    direct = discsim.iccf(t1, f1, t2, f2, -20.0, 30.0, 0.5)
    np.testing.assert_array_equal(result["centroids"], direct["centroid_lag"])
    np.testing.assert_array_equal(result["peaks"], direct["peak_lag"])


def test_a_progress_bar_shows_on_request_and_changes_nothing():
    pytest.importorskip("tqdm")
    shown = io.StringIO()
    with contextlib.redirect_stderr(shown):
        with_bar = errors_of(5, progress=True)
    assert "FR/RSS" in shown.getvalue()
    quiet = io.StringIO()
    with contextlib.redirect_stderr(quiet):
        without = errors_of(5, progress=False)
    assert quiet.getvalue() == ""
    assert np.array_equal(with_bar["centroids"], without["centroids"])


# What each refuses, with the library's message.

T = np.arange(0.0, 50.0, 1.0)
F = np.sin(T / 5.0) + 2.0
E = np.full_like(T, 0.1)
AXIS = 0.5 + np.arange(5)
PSI = np.full(5, 0.2)


@pytest.mark.parametrize("call, message", [
    (lambda: discsim.drw([0.0, 1.0], 0.0, 1.0, 0.0, 1), "damping time"),
    (lambda: discsim.drw([0.0, 2.0, 1.0], 10.0, 1.0, 0.0, 1), "must be sorted"),
    (lambda: discsim.drw([0.0, np.nan], 10.0, 1.0, 0.0, 1), "the time is nan"),
    (lambda: discsim.drw([0.0, 1.0], 10.0, 1.0, 0.0, -1), "seed must be a whole number"),
    (lambda: discsim.reverberate(T, T, F, AXIS, -PSI), "must be zero or positive"),
    (lambda: discsim.reverberate(T, T, F, AXIS, PSI[:4]), "4 values for the 5 bins"),
    (lambda: discsim.reverberate(T, T, F, [0.5, 1.5, 3.0], PSI[:3]), "evenly spaced"),
    (lambda: discsim.reverberate(T, T, F, AXIS, PSI, method="fast"), "method must be"),
    (lambda: discsim.reverberate(T, T[:3], F[:3], AXIS, PSI), "nowhere defined"),
    (lambda: discsim.reverberate(T, [0.0, 1.0, 1.0], [1.0, 2.0, 3.0], AXIS, PSI), "repeats"),
    (lambda: discsim.iccf(T, F, T, F, -60.0, 10.0, 1.0), "beyond the campaign's length"),
    (lambda: discsim.iccf(T, F, T, F, -10.0, 10.0, 0.0), "lag step 0 must be positive"),
    (lambda: discsim.iccf(T, F, T, F, -10.0, 10.0, 1.0, threshold=1.5), "threshold"),
    (lambda: discsim.iccf(T, np.where(T == 3, np.nan, F), T, F, -5.0, 5.0, 1.0), "point 4"),
    (lambda: discsim.iccf(T[:2], F[:2], T[:2], F[:2], -1.0, 1.0, 0.5), "fewer than 3"),
    (lambda: discsim.iccf_errors(T, F, 0 * E, T, F, E, -5.0, 5.0, 1.0), "positive"),
    (lambda: discsim.iccf_errors(T, F, E, T, F, E, -5.0, 5.0, 1.0, realisations=0),
     "realisations"),
])
def test_bad_input_is_a_value_error_with_the_message(call, message):
    with pytest.raises(ValueError, match=message):
        call()


@pytest.mark.parametrize("call", [
    lambda: discsim.drw("0 1 2", 10.0, 1.0, 0.0, 1),
    lambda: discsim.drw([0.0, 1.0], "10", 1.0, 0.0, 1),
    lambda: discsim.drw([0.0, 1.0], 10.0, 1.0, 0.0, 1.5),
    lambda: discsim.reverberate(T, T, ["a"] * len(T), AXIS, PSI),
    lambda: discsim.iccf(T, F, T, F, None, 10.0, 1.0),
    lambda: discsim.iccf_errors(T, F, E, T, F, E, -5.0, 5.0, 1.0, realisations=True),
])
def test_arguments_of_the_wrong_kind_are_type_errors(call):
    with pytest.raises(TypeError):
        call()


# A mock campaign of an Echo's disc.

NO_NOISE = dict(continuum_snr=1e12, line_snr=1e12)


@pytest.fixture(scope="module")
def ring():
    """A face-on ring 10 light-days around the lamp: every lag is 10 days."""
    return discsim.Echo(seed=1, mass=1e8, inner_radius=10.0, outer_radius=10.0, inclination=0.0,
                        delay_step=0.1).run(20)


@pytest.fixture(scope="module")
def disc():
    """The worked disc, tilted, briefly run."""
    return discsim.Echo(seed=2, mass=1e8, inner_radius=2.0, outer_radius=20.0,
                        inclination=30.0).run(300)


def test_the_walk_under_a_campaign_is_drw_on_the_echos_lag_grid(disc):
    c = disc.campaign(start=5.0, end=60.0, cadence=2.5, tau=40.0, sigma=0.3, mean=4.0,
                      continuum_seed=9, **NO_NOISE)
    width = disc.delay_axis[1] - disc.delay_axis[0]
    first = 5.0 - (disc.delay_axis[-1] + width)
    grid = first + width * np.arange(int((60.0 + width - first) / width) + 1)
    walk = discsim.drw(grid, 40.0, 0.3, 4.0, 9)
    epochs = np.arange(5.0, 60.001, 2.5)
    np.testing.assert_array_equal(c["continuum"]["times"], epochs)
    np.testing.assert_allclose(c["continuum"]["fluxes"], np.interp(epochs, grid, walk), rtol=1e-9)
    # The line by numpy: the walk, straight between its grid points, delayed by each lag bin's
    # centre and weighed by the bin's share of Psi (Psi has unit integral).
    line = sum(p * width * np.interp(epochs - tau, grid, walk)
               for p, tau in zip(disc.transfer_function, disc.delay_axis))
    np.testing.assert_allclose(c["line"]["fluxes"], line, rtol=1e-9)


def test_a_straight_continuum_comes_back_delayed_by_psis_centroid_with_its_errors(disc):
    model = (np.arange(-50.0, 101.0), 3.0 + 0.02 * np.arange(-50.0, 101.0))
    c = disc.campaign(start=0.0, end=100.0, cadence=4.0, continuum=model, seed=4,
                      continuum_snr=50.0, line_snr=20.0)
    t = np.arange(0.0, 100.001, 4.0)
    centroid = np.sum(disc.transfer_function * disc.delay_axis) / np.sum(disc.transfer_function)
    noiseless = 3.0 + 0.02 * (t - centroid)
    assert c["transfer"]["centroid_lag"] == pytest.approx(centroid, rel=1e-9)
    np.testing.assert_allclose(c["line"]["errors"], np.mean(noiseless) / 20.0, rtol=1e-12)
    np.testing.assert_allclose(c["continuum"]["errors"], np.mean(3.0 + 0.02 * t) / 50.0,
                               rtol=1e-12)
    pulls = (c["line"]["fluxes"] - noiseless) / c["line"]["errors"]
    assert np.abs(pulls).max() < 5.0 and np.abs(pulls).mean() > 0.3
    again = disc.campaign(start=0.0, end=100.0, cadence=4.0, continuum=model, seed=4,
                          continuum_snr=50.0, line_snr=20.0)
    assert np.array_equal(c["line"]["fluxes"], again["line"]["fluxes"])


def test_an_observed_continuum_is_taken_as_it_stands(disc):
    t = np.arange(-30.0, 90.0, 1.5)
    f = 2.0 + np.sin(t / 9.0)
    e = np.full_like(t, 0.05)
    c = disc.campaign(continuum=(t, f, e), line_epochs=np.arange(0.0, 80.0, 3.0))
    for key, value in [("times", t), ("fluxes", f), ("errors", e)]:
        np.testing.assert_array_equal(c["continuum"][key], value)


def test_a_ring_around_the_lamp_gives_its_radius_as_the_lag(ring):
    c = ring.campaign(end=300.0, cadence=1.0, tau=30.0, sigma=0.2, lag_min=-20.0, lag_max=40.0,
                      lag_step=0.25, realisations=100, line_snr=100.0)
    assert c["transfer"]["centroid_lag"] == pytest.approx(10.0, abs=0.1)
    assert c["iccf"]["peak_lag"] == pytest.approx(10.0, abs=0.5)
    assert c["errors"]["centroid_median"] == pytest.approx(10.0, abs=0.7)
    assert c["errors"]["centroid_low"] < c["errors"]["centroid_median"] < c["errors"]["centroid_high"]
    assert c["slices"] == []


def test_velocity_slices_add_up_to_the_whole_line(disc):
    c = disc.campaign(end=150.0, cadence=2.0, lag_min=-10.0, lag_max=30.0, lag_step=0.5,
                      realisations=0, velocity_bins=3, **NO_NOISE)
    slices = c["slices"]
    assert len(slices) == 3 and "errors" not in c
    edges = [(s["velocity_low"], s["velocity_high"]) for s in slices]
    assert edges[0][1] == pytest.approx(edges[1][0]) and edges[1][1] == pytest.approx(edges[2][0])
    assert edges[0][0] == pytest.approx(-edges[2][1], rel=0.05)  # the line is nearly symmetric
    total = sum(s["line"]["fluxes"] for s in slices)
    np.testing.assert_allclose(total, c["line"]["fluxes"], rtol=1e-9)
    for s in slices:
        assert s["problem"] is None and np.isfinite(s["iccf"]["centroid_lag"])
    # The wings come from the fast inner disc, at shorter lags than the core.
    assert slices[0]["transfer_centroid_lag"] < slices[1]["transfer_centroid_lag"]
    assert slices[2]["transfer_centroid_lag"] < slices[1]["transfer_centroid_lag"]


@pytest.mark.parametrize("keywords, message", [
    (dict(), "end of the campaign is needed"),
    (dict(end=100.0, season_length=50.0), "give both or neither"),
    (dict(end=100.0, line_snr=0.0), "line signal-to-noise ratio 0 must be above 0"),
    (dict(end=100.0, tau=-1.0), "damping time"),
    (dict(end=100.0, lag_min=-200.0, lag_max=10.0, lag_step=1.0),
     "beyond the campaign's length of 100 days"),
    (dict(end=100.0, lag_min=-20.0, lag_max=10.0), "give all three"),
    (dict(end=100.0, line_epochs=[3.0, 2.0]), "must be sorted"),
    (dict(continuum=([0.0, 1.0, 2.0], [1.0, 1.0, 1.0], [0.1, 0.1, 0.1]),
          continuum_epochs=[0.0, 1.0], line_epochs=[1.0, 2.0]), "takes no continuum epochs"),
    (dict(continuum=(np.arange(0.0, 50.0), np.ones(50)), start=0.0, end=40.0),
     "falls where the continuum does not reach back"),
])
def test_campaigns_that_cannot_be_run_are_value_errors(disc, keywords, message):
    with pytest.raises(ValueError, match=message):
        disc.campaign(**keywords)


@pytest.mark.parametrize("keywords", [dict(end=100.0, cadence="daily"), dict(end=100.0, snr=5),
                                      dict(end=100.0, seed=1.5)])
def test_campaign_keywords_of_the_wrong_kind_are_type_errors(disc, keywords):
    with pytest.raises(TypeError):
        disc.campaign(**keywords)


def test_the_command_lines_campaign_reads_with_astropy_and_is_pythons(tmp_path, headless):
    import csv
    import warnings
    from astropy.io import fits
    from astropy.table import Table

    (tmp_path / "c.toml").write_text(
        "[run]\nseed = 4\nsteps = 40\n"
        "[disc]\nmass = 3e7\ninner_radius = 1\nouter_radius = 10\ninclination = 45\n"
        "[continuum]\ntau = 60\nsigma = 0.2\nmean = 3\nseed = 8\n"
        "[campaign]\nend = 90\ncadence = 2\nline_snr = 30\nseed = 9\n"
        "[iccf]\nlag_min = -10\nlag_max = 20\nlag_step = 0.5\nrealisations = 30\nseed = 10\n"
        "velocity_bins = 2\n")
    status, _, err = headless("--campaign", tmp_path / "c.toml", "--observe", tmp_path / "out")
    assert status == 0, err
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with fits.open(tmp_path / "out" / "light_curves.fits") as hdul:
            tables = {hdu.name: Table.read(hdu) for hdu in hdul[1:]}
            psi_centroid = hdul[0].header["PSICENT"]
    assert list(tables) == ["CONTINUUM", "LINE", "LINE_SLICE_1", "LINE_SLICE_2"]
    assert str(tables["LINE"]["TIME"].unit) == "d"
    with open(tmp_path / "out" / "light_curves.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    for name, table in tables.items():
        mine = [r for r in rows if r["series"] == name.lower()]
        np.testing.assert_array_equal(table["FLUX"], [float(r["flux"]) for r in mine])
        np.testing.assert_array_equal(table["ERROR"], [float(r["error"]) for r in mine])

    m = discsim.Echo(seed=4, mass=3e7, inner_radius=1, outer_radius=10, inclination=45).run(40)
    c = m.campaign(end=90, cadence=2, line_snr=30, seed=9, tau=60, sigma=0.2, mean=3,
                   continuum_seed=8, lag_min=-10, lag_max=20, lag_step=0.5, realisations=30,
                   lag_seed=10, velocity_bins=2)
    np.testing.assert_array_equal(tables["CONTINUUM"]["FLUX"], c["continuum"]["fluxes"])
    np.testing.assert_array_equal(tables["LINE"]["FLUX"], c["line"]["fluxes"])
    np.testing.assert_array_equal(tables["LINE_SLICE_2"]["FLUX"], c["slices"][1]["line"]["fluxes"])
    assert psi_centroid == c["transfer"]["centroid_lag"]
    assert psi_centroid == pytest.approx(
        np.sum(m.transfer_function * m.delay_axis) / np.sum(m.transfer_function), rel=1e-12)
    lags = json.loads((tmp_path / "out" / "lags.json").read_text())
    assert lags["line"]["fr_rss"]["centroid_lag_d"]["median"] == c["errors"]["centroid_median"]
