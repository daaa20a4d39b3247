"""The module as a numpy user meets it: keywords and their errors, views, stepping and threads."""

import math
import os
import signal
import threading
import time

import numpy as np
import pytest

import discsim


def cli_problem(headless, *args):
    """The one line discsim-headless prints for bad input, without its name."""
    status, _, err = headless("--seed", 1, "--steps", 0, *args)
    assert status == 2
    return err.strip().removeprefix("discsim-headless: ")


# Keywords that the command line refuses, with the --set text that names the same value.
REFUSED = [
    ({"no_such": 1}, "no_such=1"),
    ({"view_tilt_deg": math.inf}, "view_tilt_deg=inf"),
    ({"r_max": -math.inf}, "r_max=-inf"),
    ({"kepler_k": math.nan}, "kepler_k=nan"),
    ({"softening": 1e39}, "softening=1e+39"),  # finite in double, not in single precision
    ({"drift_rate": 10**40}, f"drift_rate={10**40}"),
    ({"centre_x": 2**31}, f"centre_x={2**31}"),
    ({"centre_y": -(2**31) - 1}, f"centre_y={-(2**31) - 1}"),
    # Values the model's one check refuses: every particle's numbers would be NaN.
    ({"kepler_k": 0}, "kepler_k=0"),
    ({"r_min": -1}, "r_min=-1"),
    ({"r_min": 301}, "r_min=301"),
    # An observer's parameter without the observer, and values no observed run takes.
    ({"illum_exponent": 1}, "illum_exponent=1"),
    ({"observe": True, "noise_amplitude": math.inf}, "noise_amplitude=inf"),
    ({"observe": True, "velocity_span": 0}, "velocity_span=0"),
    ({"observe": True, "velocity_span": -0.0}, "velocity_span=-0.0"),
    ({"observe": True, "illum_exponent": -50}, "illum_exponent=-50"),
    ({"observe": True, "illum_exponent": 10.000001}, "illum_exponent=10.000001"),
]


@pytest.mark.parametrize("keywords,setting", REFUSED)
def test_refused_values_raise_value_error_with_the_command_lines_message(
        headless, keywords, setting):
    with pytest.raises(ValueError) as refused:
        discsim.Disc(seed=1, **keywords)
    observing = ["--observe", "unused"] if keywords.get("observe") else []
    assert str(refused.value) == cli_problem(headless, *observing, "--set", setting)


def test_observer_parameters_take_their_whole_range_on_an_observed_disc():
    for exponent in (-10, 1, 10):
        disc = discsim.Disc(seed=1, observe=True, illum_exponent=exponent, velocity_span=-1e-3)
        assert disc.parameters["illum_exponent"] == exponent


@pytest.mark.parametrize("keywords", [
    {"view_tilt_deg": "3"},
    {"view_tilt_deg": None},
    {"view_tilt_deg": True},
    {"r_max": [300]},
    {"kepler_k": 1j},
    {"centre_x": 640.0},
    {"centre_y": np.float64(384)},
    {"seed": 1.0},
    {"seed": "1"},
    {"seed": False},
])
def test_values_of_the_wrong_type_raise_type_error(keywords):
    with pytest.raises(TypeError):
        discsim.Disc(**keywords)


@pytest.mark.parametrize("seed", [-1, 2**32, 2**70])
def test_seeds_outside_32_bits_raise_value_error(seed):
    with pytest.raises(ValueError, match=r"^seed must be a whole number from 0 to 4294967295"):
        discsim.Disc(seed=seed)


def test_numbers_of_every_kind_name_the_same_parameter():
    # A float is read through its shortest decimal, as --set reads the text: 0.1 is the float
    # nearest to one tenth, and a float32 argument keeps its exact value.
    plain = discsim.Disc(seed=1, view_tilt_deg=0.1, centre_x=600, kepler_k=30)
    assert plain.parameters["view_tilt_deg"] == 0.1
    assert np.float32(plain.parameters["view_tilt_deg"]) == np.float32(0.1)
    numpy_typed = discsim.Disc(seed=np.uint32(1), view_tilt_deg=np.float32(0.1),
                               centre_x=np.int16(600), kepler_k=np.int64(30))
    assert numpy_typed.parameters == plain.parameters
    assert numpy_typed.seed == 1
    # 1 + 2**-24 lies halfway between two floats, and a cast would round it down to 1; its
    # shortest decimal, 1.0000000596046448, lies above the half, and --set rounds that up.
    # (r_min comes down with it: a run refuses an inner radius beyond the outer one.)
    halfway = discsim.Disc(seed=1, r_min=1, r_max=1 + 2**-24).parameters["r_max"]
    assert np.float32(halfway) == np.float32(1 + 2**-23)
    assert discsim.defaults()["view_tilt_deg"] == 3 and discsim.defaults()["centre_x"] == 640


def test_a_seedless_disc_takes_the_clocks_seed():
    before = int(time.time()) & 0xFFFFFFFF
    seed = discsim.Disc().seed
    after = int(time.time()) & 0xFFFFFFFF
    assert before <= seed <= after
    again = discsim.Disc(seed=seed)
    assert np.array_equal(again.radius, discsim.Disc(seed=seed).radius)


def test_particle_arrays_are_read_only_views_of_the_live_model():
    disc = discsim.Disc(seed=3)
    names = ["radius", "phase", "angular_speed", "sin_incl", "cos_incl", "sin_node", "cos_node",
             "orbit_x", "orbit_y", "height", "sky_x", "sky_y", "screen_x", "screen_y",
             "source_dist", "prev_screen_x", "prev_screen_y"]
    for name in names:
        view = getattr(disc, name)
        assert view.shape == (discsim.PARTICLES,) and view.dtype == np.float32, name
        assert not view.flags.writeable and view.base is disc, name
        with pytest.raises(ValueError):
            view[0] = 1
    # Populated particles, as the model places them (slot 0, never used, is not in the view).
    assert np.all((disc.radius >= 75) & (disc.radius <= 300))
    assert np.allclose(disc.sin_incl**2 + disc.cos_incl**2, 1, atol=1e-6)

    phase = disc.phase
    before = phase.copy()
    disc.step()
    assert np.shares_memory(phase, disc.phase)
    assert not np.array_equal(phase, before)  # the old view shows the new step

    frame = disc.frame
    assert frame.shape == (discsim.HEIGHT, discsim.WIDTH) and frame.dtype == np.uint32
    assert not frame.flags.writeable
    rgb = disc.rgb()
    assert rgb.shape == (768, 1280, 3) and rgb.dtype == np.uint8 and rgb.flags.writeable
    rgb[:] = 0  # a copy: the frame is untouched
    assert frame.any()


def test_views_outlive_the_name_of_their_disc():
    disc = discsim.Disc(seed=8)
    radius, expected = disc.radius, disc.radius.copy()
    del disc
    assert np.array_equal(radius, expected)


def test_the_frame_is_the_picture_row_0_at_the_top():
    # The centre marker, 2 x 2 white pixels, at the centre: centre_y counts up from the bottom.
    disc = discsim.Disc(seed=1, centre_x=100, centre_y=700, r_min=1000, r_max=1000)
    white = np.argwhere(disc.frame == 0xFFFFFFFF)
    assert len(white) == 4
    assert set(white[:, 0]) <= set(range(768 - 700 - 2, 768 - 700 + 2))
    assert set(white[:, 1]) <= set(range(98, 103))


def test_step_counts_and_refuses_bad_counts():
    disc = discsim.Disc(seed=1)
    disc.step(0)
    assert disc.steps == 0
    disc.step()
    disc.step(n=4)
    assert disc.steps == 5
    with pytest.raises(ValueError):
        disc.step(-1)
    with pytest.raises(TypeError):
        disc.step(2.0)
    assert disc.steps == 5
    assert repr(disc) == "<discsim.Disc seed=1 steps=5>"


def test_stepping_lets_other_threads_run():
    disc = discsim.Disc(seed=1)
    n = 2000
    stepper = threading.Thread(target=disc.step, args=(n,))
    seen = set()
    stepper.start()
    while stepper.is_alive():
        seen.add(disc.steps)
    stepper.join()
    # This thread ran Python while the other stepped: it saw the count between 0 and n.
    assert any(0 < s < n for s in seen)
    assert disc.steps == n


def test_two_threads_stepping_one_disc_step_it_in_turn():
    together = discsim.Disc(seed=2)
    threads = [threading.Thread(target=together.step, args=(150,)) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    alone = discsim.Disc(seed=2)
    alone.step(300)
    assert together.steps == 300
    assert np.array_equal(together.phase, alone.phase)
    assert np.array_equal(together.frame, alone.frame)


def test_an_interrupt_stops_stepping_between_whole_steps():
    disc = discsim.Disc(seed=1)
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            disc.step(10**5)
    finally:
        timer.cancel()
    stopped = disc.steps
    assert 0 < stopped < 10**5
    # The state is that of whole steps: the same steps again from the start give it.
    again = discsim.Disc(seed=1)
    again.step(stopped)
    assert np.array_equal(disc.phase, again.phase)
    assert np.array_equal(disc.frame, again.frame)


def test_observer_results_belong_to_observed_discs():
    disc = discsim.Disc(seed=1)
    assert disc.observe is False
    for name in ("line_profile", "delay_hist", "velocity_delay", "velocity_centres",
                 "delay_lower_edges", "los_velocity", "delay_response", "velocity_response",
                 "delay_centres", "moments"):
        with pytest.raises(AttributeError, match="observe=True"):
            getattr(disc, name)
        assert not hasattr(disc, name)
    with pytest.raises(AttributeError):
        disc.summary()


def test_observed_discs_show_their_histograms_as_read_only_views():
    disc = discsim.Disc(seed=1, observe=True)
    # Before any step nothing is mapped: the moments are None, as summary.json's null.
    assert disc.moments["total_weight"] == 0 and disc.moments["median_lag"] is None
    assert not disc.delay_response_unit.any()
    profile, hist, vdmap = disc.line_profile, disc.delay_hist, disc.velocity_delay
    assert profile.shape == (1001,) and profile.dtype == np.float32
    assert hist.shape == (1001,) and hist.dtype == np.float64
    assert vdmap.shape == (1001, 1001) and vdmap.dtype == np.float64
    for view in (profile, hist, vdmap, disc.delay):
        assert not view.flags.writeable
    disc.step(3)
    assert disc.observe and disc.steps == 3
    # Every particle-step lands in one delay bin or is counted outside (shipped disc: none are).
    assert hist.sum() == 3 * discsim.PARTICLES
    # The map summed over delay is the profile, which the first step leaves out.
    assert np.allclose(vdmap.sum(axis=0), profile, rtol=1e-5)
    assert profile.sum() > 0
    # Bin 500 starts at velocity 0: centre 50 at the shipped span of 100000; delays from 0.
    assert disc.velocity_centres[500] == 50 and disc.velocity_centres[0] == -49950
    assert disc.delay_lower_edges[1] == 0 and disc.delay_lower_edges[1000] == 999
    summary = disc.summary()
    assert summary["steps"] == 3 and summary["particle_steps"] == 3 * discsim.PARTICLES


def test_the_disc_shows_as_png_in_jupyter():
    disc = discsim.Disc(seed=1)
    disc.step(5)
    png = disc._repr_png_()
    assert isinstance(png, bytes) and png.startswith(b"\x89PNG\r\n\x1a\n")
    from discsim_testing import read_rgb_png
    assert np.array_equal(read_rgb_png(png), disc.rgb())
