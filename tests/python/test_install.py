"""cmake --install puts the module where the interpreter looks for modules under the prefix."""

import os
import pathlib
import subprocess
import sys

import pytest

CMAKE = os.environ.get("DISCSIM_CMAKE", "cmake")
BUILD = os.environ.get("DISCSIM_BUILD_DIR", str(pathlib.Path(__file__).parents[2] / "build"))

# The folders Debian's python3 searches: its packages' under /usr, local installs' under
# /usr/local; any other prefix gets the standard layout, for PYTHONPATH.
PREFIXES = [
    ("/usr", "lib/python3/dist-packages"),
    ("/usr/local", f"lib/python{sys.version_info.major}.{sys.version_info.minor}/dist-packages"),
    ("/opt/discsim", f"lib/python{sys.version_info.major}.{sys.version_info.minor}/site-packages"),
]


@pytest.mark.skipif(not os.path.exists("/usr/lib/python3/dist-packages"),
                    reason="the folders of Debian's python3")
@pytest.mark.parametrize("prefix,folder", PREFIXES)
def test_installed_module_imports_from_the_interpreters_folder(tmp_path, prefix, folder):
    stage = tmp_path / "stage"
    subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix], check=True,
                   capture_output=True, env={**os.environ, "DESTDIR": str(stage)})
    where = stage / prefix.lstrip("/") / folder
    modules = list(where.glob("discsim*.so"))
    assert len(modules) == 1, sorted(str(p) for p in stage.rglob("discsim*"))
    if prefix != "/opt/discsim":
        search = subprocess.run([sys.executable, "-S", "-c",
                                 "import site, sys; site.main(); print('\\n'.join(sys.path))"],
                                capture_output=True, text=True, check=True).stdout.split()
        assert f"{prefix}/{folder}" in search
    run = subprocess.run(
        [sys.executable, "-c", "import discsim; d = discsim.Disc(seed=1); d.step(2); "
                               "print(discsim.__file__, d.steps)"],
        capture_output=True, text=True, env={**os.environ, "PYTHONPATH": str(where)}, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == [str(modules[0]), "2"]
