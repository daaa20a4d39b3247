"""Shared fixtures: the module under test and discsim-headless of the same build."""

import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def headless():
    """Runs discsim-headless with the given arguments; returns (status, stdout, stderr)."""
    path = os.environ.get("DISCSIM_HEADLESS", str(ROOT / "build" / "discsim-headless"))
    if not os.access(path, os.X_OK):
        pytest.fail(f"discsim-headless not found at {path} (set DISCSIM_HEADLESS)")

    def run(*args):
        done = subprocess.run(
            [path, *map(str, args)], capture_output=True, text=True, stdin=subprocess.DEVNULL,
            timeout=600)
        return done.returncode, done.stdout, done.stderr

    return run
