"""The module's disc against discsim-headless: the same seed and parameters give the same state,
picture and observation to the last bit."""

import csv
import json

import numpy as np
import pytest

import discsim
from discsim_testing import read_rgb_png

STATE_COLUMNS = ["radius", "phase", "angular_speed", "sin_incl", "cos_incl", "sin_node",
                 "cos_node", "screen_x", "screen_y", "source_dist"]

# Seed, steps and parameters: the population alone, the shipped disc, and discs whose particles
# drift, respawn, spread, soften and expand, seen from other angles and drawn off centre.
RUNS = [
    (1, 0, {}),
    (1, 97, {}),
    (4000000000, 64, {"view_tilt_deg": 60, "drift_rate": 0.5, "respawn_spread": 0.5}),
    (12345, 40, {"softening": 12.5, "expansion_rate": 0.001, "source_azimuth_deg": 135,
                 "source_height": -20, "polar_angle_deg": 20, "centre_x": 100, "centre_y": 700}),
    (7, 33, {"kepler_k": 300, "r_min": 5, "r_max": 900, "view_tilt_deg": 89.9}),
]


def settings(parameters):
    return [arg for name, value in parameters.items() for arg in ("--set", f"{name}={value}")]


def read_state_csv(path):
    """The CSV's columns, each %.9g float read back to the single-precision value it names."""
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    assert [int(r["index"]) for r in rows] == list(range(1, discsim.PARTICLES + 1))
    return {c: np.array([float(r[c]) for r in rows]).astype(np.float32) for c in STATE_COLUMNS}


def same_bits(a, b):
    a, b = np.asarray(a), np.asarray(b)
    return a.shape == b.shape and a.dtype == b.dtype and a.tobytes() == b.tobytes()


@pytest.mark.parametrize("seed,steps,parameters", RUNS)
def test_state_and_frame_equal_the_headless_files(headless, tmp_path, seed, steps, parameters):
    status, _, err = headless("--seed", seed, "--steps", steps, *settings(parameters),
                              "--state", tmp_path / "state.csv", "--frame", tmp_path / "f.png")
    assert status == 0, err
    disc = discsim.Disc(seed=seed, **parameters)
    disc.step(steps)
    assert disc.steps == steps

    expected = read_state_csv(tmp_path / "state.csv")
    for column in STATE_COLUMNS:
        assert same_bits(getattr(disc, column), expected[column]), column

    rgb = read_rgb_png((tmp_path / "f.png").read_bytes())
    assert same_bits(disc.rgb(), rgb)
    words = disc.frame
    assert same_bits(np.stack([(words >> 16) & 0xFF, (words >> 8) & 0xFF, words & 0xFF], axis=-1)
                     .astype(np.uint8), rgb)
    assert np.all(words >> 24 == 0xFF)
    assert same_bits(read_rgb_png(disc._repr_png_()), rgb)


def test_steps_taken_in_several_calls_equal_one_call():
    once = discsim.Disc(seed=5)
    once.step(30)
    parts = discsim.Disc(seed=5)
    for n in (1, 0, 12, 17):
        parts.step(n)
    assert parts.steps == 30
    for column in ("radius", "phase", "screen_x", "screen_y", "prev_screen_x"):
        assert same_bits(getattr(once, column), getattr(parts, column))
    assert same_bits(once.frame, parts.frame)


def read_columns(path):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    return {name: [r[name] for r in rows] for name in rows[0]} if rows else {}


def floats(texts):
    """The numbers of a CSV column: %.17g for doubles, %.9g for floats, each exact."""
    return np.array([float(t) for t in texts])


OBSERVED_RUNS = [
    (2, 60, {}),
    (11, 45, {"view_tilt_deg": 60, "noise_amplitude": 0.25, "illum_exponent": 1.5,
              "velocity_span": 40000, "source_height": 15, "source_azimuth_deg": 30}),
]


@pytest.mark.parametrize("seed,steps,parameters", OBSERVED_RUNS)
def test_observation_equals_the_observe_files(headless, tmp_path, seed, steps, parameters):
    out = tmp_path / "observed"
    status, _, err = headless("--seed", seed, "--steps", steps, *settings(parameters),
                              "--observe", out, "--state", tmp_path / "state.csv")
    assert status == 0, err
    disc = discsim.Disc(seed=seed, observe=True, **parameters)
    disc.step(steps)

    # The observed step leaves the particles as the observed run of the tool does.
    expected = read_state_csv(tmp_path / "state.csv")
    for column in STATE_COLUMNS:
        assert same_bits(getattr(disc, column), expected[column]), column

    profile = read_columns(out / "line_profile.csv")
    assert [int(b) for b in profile["bin"]] == list(range(discsim.BINS))
    assert same_bits(disc.line_profile,
                     floats(profile["weight"]).astype(np.float32))
    assert same_bits(disc.velocity_centres, floats(profile["velocity"]))
    assert disc.line_profile.sum() > 0

    hist = read_columns(out / "delay_hist.csv")
    assert [int(b) for b in hist["bin"]] == list(range(discsim.BINS))
    assert same_bits(disc.delay_hist, floats(hist["count"]))
    assert same_bits(disc.delay_centres, floats(hist["delay"]))

    # The file holds the smallest rectangle with every non-empty cell; all else is empty.
    cells = read_columns(out / "velocity_delay.csv")
    v = np.array([int(x) for x in cells["profile_bin"]])
    d = np.array([int(x) for x in cells["delay_bin"]])
    written = np.zeros((discsim.BINS, discsim.BINS))
    written[d, v] = floats(cells["weight"])
    assert same_bits(disc.velocity_delay, written)
    assert np.count_nonzero(disc.velocity_delay) > 0
    assert same_bits(disc.velocity_centres[v], floats(cells["velocity"]))
    assert same_bits(disc.delay_centres[d], floats(cells["delay"]))

    # Ψ(τ) and Ψ(v) with their unit sums and bin centres, every number exact (%.17g).
    for response, centres, name in [("delay_response", "delay_centres", "delay"),
                                    ("velocity_response", "velocity_centres", "velocity")]:
        written = read_columns(out / f"{response}.csv")
        assert [int(b) for b in written["bin"]] == list(range(discsim.BINS))
        assert same_bits(getattr(disc, response), floats(written["weight"]))
        assert same_bits(getattr(disc, response + "_unit"),
                         floats(written["unit_sum"]))
        assert same_bits(getattr(disc, centres), floats(written[name]))
    assert disc.delay_response.sum() > 0

    # The summary as the tool writes it, but for the program and its command line.
    summary = json.loads((out / "summary.json").read_text())
    own = disc.summary()
    assert own.pop("command_line") == [] and summary.pop("command_line")
    assert own["program"]["name"] == "discsim (Python module)"
    assert summary["program"]["name"] == "discsim-headless"
    assert own.pop("program")["version"] == summary.pop("program")["version"]
    assert own == summary
    assert disc.moments == summary["echo"] and summary["echo"]["median_lag"] > 0
