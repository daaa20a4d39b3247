"""Shared fixtures: the module under test and discsim-headless of the same build. The helpers
every Python test shares (tests/support/discsim_testing.py) are put on the path here."""

import os
import pathlib
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "support"))
from discsim_testing import run  # noqa: E402


@pytest.fixture(scope="session")
def headless():
    """Runs discsim-headless with the given arguments; returns (status, stdout, stderr)."""
    path = os.environ.get("DISCSIM_HEADLESS", str(ROOT / "build" / "discsim-headless"))
    if not os.access(path, os.X_OK):
        pytest.fail(f"discsim-headless not found at {path} (set DISCSIM_HEADLESS)")

    def run_headless(*args):
        done = run(path, *args, timeout=600)
        return done.returncode, done.stdout, done.stderr

    return run_headless
