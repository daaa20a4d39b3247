#!/usr/bin/env python3
"""Tests of discsim as installed: into a fresh prefix, and as a Debian package.

`prefix` installs the build with `cmake --install` into a temporary prefix and runs what it
installed: the programs, the manual pages, the menu entry with its icon, the completion.
`deb` builds the Debian package with cpack into a temporary folder and reads its metadata and
file list back, then runs the programs it carries. Both leave nothing behind.
Run one case: installed_test.py CASE --build-dir DIR --version X.Y.Z --cmake PATH --cpack PATH;
`--list` prints the cases.
"""

import os
import re
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from discsim_testing import (check, parse_case, png_size, png_without_text, report,  # noqa: E402
                             run)

# Every file an installation holds, relative to its prefix; nothing else may appear.
ICON_SIZES = (48, 128, 256)
INSTALLED_FILES = {
    "bin/discsim",
    "bin/discsim-headless",
    "share/man/man1/discsim.1.gz",
    "share/man/man1/discsim-headless.1.gz",
    "share/applications/discsim.desktop",
    "share/bash-completion/completions/discsim-headless",
    "share/doc/discsim/README.md",
} | {f"share/icons/hicolor/{s}x{s}/apps/discsim.png" for s in ICON_SIZES}
PROGRAMS = {"bin/discsim", "bin/discsim-headless"}
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

args = None


def run_ok(*command, **kwargs):
    result = run(*command, **kwargs)
    check(result.returncode == 0,
          f"{' '.join(command)} ended with status {result.returncode}: {result.stderr.strip()}")
    return result


def files_under(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def png_size_of(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        return png_size(data)
    except ValueError as error:
        check(False, f"{path}: {error}")


def check_short_run(headless, folder):
    """A short run of the installed program gives the built program's files, byte for byte but
    for the provenance text."""
    outputs = {}
    for name, program in (("installed", headless), ("built", args.headless)):
        work = os.path.join(folder, name)
        os.makedirs(work)
        run_ok(program, "--seed", "7", "--steps", "50", "--state", "s.csv", "--frame", "f.png",
               cwd=work)
        with open(os.path.join(work, "s.csv"), "rb") as s, open(os.path.join(work, "f.png"),
                                                                 "rb") as f:
            outputs[name] = (s.read(), png_without_text(f.read()))
    state, frame = outputs["installed"]
    check(state.count(b"\n") == 10001 and state.startswith(b"index,radius,"),
          "the installed program's --state is not one header line and 10000 particles")
    check(png_size_of(os.path.join(folder, "installed", "f.png")) == (1280, 768),
          "the installed program's --frame is not a 1280x768 PNG")
    check(outputs["installed"] == outputs["built"],
          "the installed program's state or frame differs from the built program's")


def check_programs(prefix, folder):
    headless = os.path.join(prefix, "bin", "discsim-headless")
    version = run_ok(headless, "--version").stdout
    check(version == f"discsim-headless {args.version}\n",
          f"--version printed {version!r}, not the declared version {args.version}")
    check_short_run(headless, folder)
    # The window program without a display reads its keys from standard input: escape ends it.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    ended = run(os.path.join(prefix, "bin", "discsim"), input="\x1b", env=env, timeout=60,
                stdin=None)
    check(ended.returncode == 0, f"the installed discsim ended with status {ended.returncode}")


def help_options_and_names(headless):
    text = run_ok(headless, "--help").stdout
    options = set(re.findall(r"^\s+(?:-\w,)?(--[a-z][a-z-]*)", text, re.MULTILINE))
    names = re.search(r"\(repeatable\); names: ([a-z_, ]+)", text)
    check(options and names, "--help lists no options or no parameter names")
    return options, {n.strip() for n in names.group(1).split(",")}


def help_echo_names(headless):
    """The names --echo takes, as --help lists them."""
    names = re.search(r"NAME one of ([a-z_, ]+)", run_ok(headless, "--help").stdout)
    check(names, "--help lists no names for --echo")
    return {n.strip() for n in names.group(1).split(",")}


def check_manual_pages(prefix):
    man_dir = os.path.join(prefix, "share", "man")
    env = dict(os.environ, MANPATH=man_dir, MANWIDTH="200")
    headless = os.path.join(prefix, "bin", "discsim-headless")
    options, names = help_options_and_names(headless)
    names |= help_echo_names(headless)
    for page in ("discsim", "discsim-headless"):
        found = run_ok("man", "-w", page, env=env).stdout.strip()
        check(found == os.path.join(man_dir, "man1", page + ".1.gz"),
              f"man -w {page} finds {found!r}, not the installed page")
        shown = run_ok("man", "--warnings", "-P", "cat", page, env=env)
        check(not shown.stderr.strip(), f"man {page} warns: {shown.stderr.strip()}")
        text = shown.stdout
        check(re.search(rf"^NAME\s+{re.escape(page)} - ", text, re.MULTILINE),
              f"man {page} has no NAME line for {page}")
        check(args.version in text, f"man {page} does not carry the version {args.version}")
        if page == "discsim-headless":
            # The page keeps up with the program: every option and parameter is described.
            missing = sorted(w for w in options | names
                             if not re.search(rf"(?<![\w-]){re.escape(w)}(?![\w-])", text))
            check(not missing, f"man discsim-headless does not describe {', '.join(missing)}")


def check_menu_entry(prefix):
    entry_path = os.path.join(prefix, "share", "applications", "discsim.desktop")
    if shutil.which("desktop-file-validate"):
        result = run("desktop-file-validate", entry_path)
        check(result.returncode == 0 and not result.stdout.strip(),
              f"desktop-file-validate: {result.stdout.strip()} {result.stderr.strip()}")
    with open(entry_path, encoding="utf-8") as f:
        entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    check(os.access(os.path.join(prefix, "bin", entry.get("Exec", "")), os.X_OK),
          f"the menu entry runs {entry.get('Exec')!r}, which is not installed")
    check(entry.get("Terminal") == "false", "the menu entry asks for a terminal")
    for size in ICON_SIZES:
        icon = os.path.join(prefix, "share", "icons", "hicolor", f"{size}x{size}", "apps",
                            entry.get("Icon", "") + ".png")
        check(os.path.isfile(icon), f"no {size}x{size} icon named {entry.get('Icon')!r}")
        check(png_size_of(icon) == (size, size), f"the {size}x{size} icon is {png_size_of(icon)}")


def completions(prefix, *words):
    """What bash offers for the last of words after discsim-headless, as the shell asks."""
    script = f"""
        source {BASH_COMPLETION}
        source {prefix}/share/bash-completion/completions/discsim-headless
        compopt() {{ :; }}
        COMP_WORDS=(discsim-headless "$@"); COMP_CWORD=$#
        COMP_LINE="${{COMP_WORDS[*]}}"; COMP_POINT=${{#COMP_LINE}}
        _discsim_headless discsim-headless "${{COMP_WORDS[-1]}}" "${{COMP_WORDS[-2]}}"
        printf '%s\\n' "${{COMPREPLY[@]}}"
    """
    env = dict(os.environ, PATH=os.path.join(prefix, "bin") + os.pathsep + os.environ["PATH"])
    return set(run_ok("bash", "-c", script, "completion", *words, env=env).stdout.split())


def check_completion(prefix):
    if not os.path.isfile(BASH_COMPLETION):
        print("bash-completion is not installed: completion not tried")
        return
    options, names = help_options_and_names(os.path.join(prefix, "bin", "discsim-headless"))
    # --campaign offers settings files, not the other files beside them.
    campaigns = os.path.join(prefix, "campaigns")
    os.makedirs(campaigns, exist_ok=True)
    for name in ("c.toml", "c.txt"):
        open(os.path.join(campaigns, name), "w").close()
    cases = [
        (("--",), options),
        (("--ver",), {"--version"}),
        (("--set", ""), {n + "=" for n in names}),
        (("--set", "view_t"), {"view_tilt_deg="}),
        (("--set", "view_tilt_deg=1"), set()),
        (("--echo", ""), {n + "=" for n in help_echo_names(
            os.path.join(prefix, "bin", "discsim-headless"))}),
        (("--echo", "incl"), {"inclination="}),
        (("--seed", ""), set()),
        (("--campaign", os.path.join(campaigns, "c")), {os.path.join(campaigns, "c.toml")}),
    ]
    for words, expected in cases:
        offered = completions(prefix, *words)
        check(offered == expected,
              f"completing {' '.join(words)!r} offers {sorted(offered)}, not {sorted(expected)}")


GRID_SCRIPT = "bin/discsim-grid"


def python_package(files):
    """The Python package among installed files: the folder discsim, in a python3 folder of
    packages, that holds the extension args.python_module, its Python files, and its command
    line bin/discsim-grid; empty when no module was built."""
    if not args.python_module:
        return set()
    found = {f for f in files if os.path.basename(f) == args.python_module}
    check(len(found) == 1, f"the Python module {args.python_module} is installed as {sorted(found)}")
    module = next(iter(found))
    package = os.path.dirname(module)
    check(re.fullmatch(r"lib/python3[.0-9]*/(dist|site)-packages/discsim", package) is not None,
          f"the Python package lies at {package}, where no interpreter looks")
    inside = {f for f in files if f.startswith(package + "/")}
    strays = sorted(f for f in inside - found if not f.endswith(".py"))
    check(not strays, f"the Python package holds {strays} besides its modules")
    for needed in ("__init__.py", "_version.py", "grid/__init__.py", "grid/__main__.py"):
        check(f"{package}/{needed}" in inside, f"the Python package lacks {needed}")
    check(GRID_SCRIPT in files, f"{GRID_SCRIPT} is not installed with the Python package")
    return inside | {GRID_SCRIPT}


def check_python_package(root, files):
    """The installed package imports from its folder and runs a step; discsim-grid starts."""
    module = next(f for f in files if os.path.basename(f) == args.python_module)
    folder = os.path.dirname(os.path.dirname(os.path.join(root, module)))
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", PYTHONPATH=folder)
    result = run_ok(args.python, "-c",
                    "import discsim; d = discsim.Disc(seed=7); d.step(3); "
                    "print(d.steps, d.radius.shape, discsim.__version__)", env=env)
    check(result.stdout.strip() == f"3 (10000,) {args.version}",
          f"the installed module says {result.stdout!r}")
    usage = run_ok(os.path.join(root, GRID_SCRIPT), "--help", env=env).stdout
    check(usage.startswith("usage: discsim-grid "), f"discsim-grid --help says {usage!r}")


def case_prefix(folder):
    prefix = os.path.join(folder, "prefix")
    run_ok(args.cmake, "--install", args.build_dir, "--prefix", prefix)
    installed = files_under(prefix)
    package = python_package(installed)
    if package:
        check_python_package(prefix, package)
    installed -= package
    check(installed == INSTALLED_FILES,
          f"installed {sorted(installed - INSTALLED_FILES)} besides, "
          f"{sorted(INSTALLED_FILES - installed)} missing")
    for program in PROGRAMS:
        check(os.access(os.path.join(prefix, program), os.X_OK), f"{program} is not executable")
    check_programs(prefix, folder)
    check_manual_pages(prefix)
    check_menu_entry(prefix)
    check_completion(prefix)


def package_of(soname):
    owners = run_ok("dpkg-query", "-S", "*/" + soname).stdout
    return {line.split(":")[0] for line in owners.splitlines()}


def check_depends(depends, root):
    """Every library the programs need comes from a package named in Depends."""
    named = {re.match(r"\s*([a-z0-9.+-]+)", d).group(1) for d in re.split(r"[,|]", depends)}
    for known in ("libc6", "libstdc++6", "libsdl2-2.0-0", "libpng16-16"):
        check(known in named, f"Depends lacks {known}: {depends}")
    for program in PROGRAMS:
        dynamic = run_ok("readelf", "-d", os.path.join(root, "usr", program)).stdout
        for soname in re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", dynamic):
            owners = package_of(soname)
            check(owners & named, f"{program} needs {soname} from {sorted(owners)}, "
                                  f"none of them in Depends: {depends}")


def case_deb(folder):
    out = os.path.join(folder, "out")
    run_ok(args.cpack, "--config", os.path.join(args.build_dir, "CPackConfig.cmake"), "-G", "DEB",
           "-B", out, timeout=600)
    arch = run_ok("dpkg", "--print-architecture").stdout.strip()
    debs = [n for n in os.listdir(out) if n.endswith(".deb")]
    expected_name = f"discsim_{args.version}-1_{arch}.deb"
    check(debs == [expected_name], f"cpack made {debs}, not {expected_name}")
    deb = os.path.join(out, expected_name)

    info = run_ok("dpkg-deb", "-I", deb).stdout
    fields = dict(re.findall(r"^ ([A-Z][A-Za-z-]+): (.*)$", info, re.MULTILINE))
    for field, value in (("Package", "discsim"), ("Version", f"{args.version}-1"),
                         ("Architecture", arch), ("Section", "science")):
        check(fields.get(field) == value, f"{field} is {fields.get(field)!r}, not {value!r}")
    check("gnuplot" in fields.get("Recommends", ""),
          f"Recommends lacks gnuplot, which draws the plots: {fields.get('Recommends')!r}")
    check("ffmpeg" in fields.get("Recommends", ""),
          f"Recommends lacks ffmpeg, which encodes --movie: {fields.get('Recommends')!r}")
    for field in ("Maintainer", "Description", "Depends"):
        check(fields.get(field), f"the package has no {field}")

    listing = run_ok("dpkg-deb", "-c", deb).stdout.splitlines()
    files = {}
    for line in listing:
        mode, owner, _, _, _, path = line.split(None, 5)
        check(owner == "root/root", f"{path} belongs to {owner}")
        if not mode.startswith("d"):
            files[path.removeprefix("./usr/")] = mode
    package = python_package(set(files))
    for path in package:
        mode = files.pop(path)
        wanted = {"-rwxr-xr-x"} if path == GRID_SCRIPT else {"-rw-r--r--"}
        if os.path.basename(path) == args.python_module:
            wanted |= {"-rwxr-xr-x"}
        check(mode in wanted, f"{path} has mode {mode}")
    check(set(files) == INSTALLED_FILES,
          f"the package holds {sorted(set(files) - INSTALLED_FILES)} besides, "
          f"{sorted(INSTALLED_FILES - set(files))} missing")
    for path, mode in files.items():
        wanted = "-rwxr-xr-x" if path in PROGRAMS else "-rw-r--r--"
        check(mode == wanted, f"{path} has mode {mode}, not {wanted}")

    root = os.path.join(folder, "root")
    run_ok("dpkg-deb", "-x", deb, root)
    check_depends(fields["Depends"], root)
    for program in PROGRAMS:
        sections = run_ok("readelf", "-S", os.path.join(root, "usr", program)).stdout
        check(".symtab" not in sections, f"{program} is not stripped")
    check_programs(os.path.join(root, "usr"), folder)
    if package:
        check_python_package(os.path.join(root, "usr"), package)
        for needed in ("python3-numpy", "python3-astropy", "python3-tqdm"):
            check(needed in fields.get("Recommends", ""),
                  f"Recommends lacks {needed}, which the module needs: {fields.get('Recommends')!r}")
        check("python3-distributed" in fields.get("Suggests", ""),
              f"Suggests lacks python3-distributed, for Dask: {fields.get('Suggests')!r}")


CASES = {"prefix": case_prefix, "deb": case_deb}


def options(parser):
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--headless", required=True, help="the built discsim-headless")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--python", default=sys.executable, help="the interpreter of the module")
    parser.add_argument("--python-module", default="",
                        help="the file name of the Python module, when one is built")


def main():
    global args
    args = parse_case(__doc__, CASES, options)
    folder = tempfile.mkdtemp(prefix=f"discsim-{args.case}-")
    try:
        return report(args.case, lambda: CASES[args.case](folder))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
