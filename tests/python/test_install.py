"""cmake --install puts the package where the interpreter looks for modules under the prefix,
and its command line discsim-grid in bin."""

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
    modules = list(where.glob("discsim/_discsim*.so"))
    assert len(modules) == 1, sorted(str(p) for p in stage.rglob("*discsim*"))
    if prefix != "/opt/discsim":
        search = subprocess.run([sys.executable, "-S", "-c",
                                 "import site, sys; site.main(); print('\\n'.join(sys.path))"],
                                capture_output=True, text=True, check=True).stdout.split()
        assert f"{prefix}/{folder}" in search
    env = {**os.environ, "PYTHONPATH": str(where)}
    run = subprocess.run(
        [sys.executable, "-c", "import discsim, discsim.grid; d = discsim.Disc(seed=1); "
                               "d.step(2); print(discsim.__file__, discsim._discsim.__file__, "
                               "discsim.grid.__file__, d.steps)"],
        capture_output=True, text=True, env=env, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    package = where / "discsim"
    assert run.stdout.split() == [str(package / "__init__.py"), str(modules[0]),
                                  str(package / "grid" / "__init__.py"), "2"]
    script = stage / prefix.lstrip("/") / "bin" / "discsim-grid"
    assert script.read_text().startswith(f"#!{sys.executable}\n")
    usage = subprocess.run([script, "--help"], capture_output=True, text=True, env=env)
    assert usage.returncode == 0 and usage.stdout.startswith("usage: discsim-grid"), usage
