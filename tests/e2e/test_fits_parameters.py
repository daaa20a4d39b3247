"""echo.fits's parameter cards read back with astropy, each to the very value the run used: a
float that needs all nine significant digits to be told from its neighbours comes back as that
float, a whole number as that number.

Run by CTest with Debian's /usr/bin/python3 -m pytest; DISCSIM_HEADLESS names the program.
"""

import os
import sys

import numpy as np
from astropy.io import fits

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from discsim_testing import run  # noqa: E402

TOOL = os.environ.get("DISCSIM_HEADLESS", "build/discsim-headless")

# Every parameter set to a float whose shortest text has nine significant digits: eight, or the
# six of a %g, would read back to a neighbour.
REALS = {
    "view_tilt_deg": "10.0000105",
    "polar_angle_deg": "12.3456955",
    "source_distance": "100.000015",
    "source_azimuth_deg": "12.3456955",
    "source_height": "-0.124999985",
    "r_min": "100.000015",
    "r_max": "1000.00006",
    "softening": "10.0000105",
    "drift_rate": "1.23456875e-05",
    "expansion_rate": "1.00000025e-05",
    "respawn_spread": "0.123456806",
    "kepler_k": "100.000015",
    "illum_exponent": "0.123456806",
    "velocity_span": "100000.016",
    "velocity_scale": "100000.016",
    "noise_amplitude": "0.0100000035",
}
WHOLES = {"centre_x": "-123456", "centre_y": "2147483647"}


def test_every_parameter_card_reads_back_to_the_runs_value(tmp_path):
    for name, text in REALS.items():
        value = np.float32(text)
        assert np.float32(float("%.8g" % value)) != value, f"{name}: {text} needs fewer digits"
    settings = [word for name, text in {**REALS, **WHOLES}.items()
                for word in ("--set", f"{name}={text}")]
    result = run(TOOL, "--seed", "4", "--steps", "3", "--observe", tmp_path / "o", *settings,
                 timeout=600, env={**os.environ, "PATH": "/nonexistent"})  # no plots needed
    assert result.returncode == 0, result.stderr
    with fits.open(tmp_path / "o" / "echo.fits") as hdul:
        header = hdul[0].header
        for name, text in REALS.items():
            assert isinstance(header[name], float), name
            assert np.float32(header[name]) == np.float32(text), (name, header[name], text)
            assert header.comments[name] == "set for this run", name
        for name, text in WHOLES.items():
            assert header[name] == int(text), name
