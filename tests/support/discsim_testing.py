"""What the Python tests share: a failed check, waiting for a condition, running a program, PNG
files read independently of libpng, and the command line of a script of named cases.

Scripts put this folder on sys.path and import from here; the pytest tests get it from their
conftest.py.
"""

import argparse
import struct
import subprocess
import sys
import time
import zlib


class Failure(Exception):
    pass


def check(condition, message):
    """Raises Failure with message unless condition holds."""
    if not condition:
        raise Failure(message)


def wait_for(predicate, timeout, what):
    """The predicate's first true value within timeout seconds; Failure if none comes."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise Failure(f"timed out after {timeout} s waiting for {what}")


def run(*command, timeout=120, **kwargs):
    """Runs the command to its end in a session of its own (no terminal of the tests' can be read,
    changed or stopped by it) and returns the finished process, its output captured (as text
    unless text=False) and its standard input empty unless stdin or input says otherwise."""
    kwargs.setdefault("stdin", subprocess.DEVNULL)
    kwargs.setdefault("text", True)
    if "preexec_fn" not in kwargs:
        kwargs.setdefault("start_new_session", True)
    return subprocess.run([str(word) for word in command], capture_output=True, timeout=timeout,
                          **kwargs)


# PNG files, read without the library that writes them.

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_chunks(data):
    """The PNG's chunks in order as (kind, body); ValueError for a bad signature or CRC."""
    if data[:8] != PNG_SIGNATURE:
        raise ValueError("not a PNG file")
    at = 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError(f"bad CRC in chunk {kind!r}")
        yield kind, body
        at += 12 + length


def png_size(data):
    """The PNG's width and height, from its header."""
    for kind, body in png_chunks(data):
        if kind == b"IHDR":
            return struct.unpack(">II", body[:8])
    raise ValueError("a PNG without a header")


def png_text(data):
    """The PNG's tEXt chunks as {keyword: text}."""
    found = {}
    for kind, body in png_chunks(data):
        if kind == b"tEXt":
            key, _, text = body.partition(b"\0")
            found[key.decode("latin-1")] = text.decode("latin-1")
    return found


def png_without_text(data):
    """The PNG less its tEXt chunks (which hold the run's provenance), every other byte kept."""
    kept = [PNG_SIGNATURE]
    for kind, body in png_chunks(data):
        if kind != b"tEXt":
            kept.append(struct.pack(">I4s", len(body), kind) + body +
                        struct.pack(">I", zlib.crc32(kind + body)))
    return b"".join(kept)


def _paeth_row(raw, prev, bpp):
    out = bytearray(raw)
    for i in range(len(out)):
        a = out[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        p = a + b - c
        pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
        pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
        out[i] = (out[i] + pred) & 0xFF
    return out


def _average_row(raw, prev, bpp):
    out = bytearray(raw)
    for i in range(len(out)):
        a = out[i - bpp] if i >= bpp else 0
        out[i] = (out[i] + ((a + prev[i]) >> 1)) & 0xFF
    return out


def read_rgb_png(data):
    """The pixels of a non-interlaced 8-bit RGB PNG as a (height, width, 3) uint8 array."""
    import numpy as np  # here: the scripts that never read pixels run without numpy

    idat, header = [], None
    for kind, body in png_chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 2, 0):
        raise ValueError("only 8-bit RGB without interlacing is read")
    bpp, stride = 3, 3 * width
    raw = zlib.decompress(b"".join(idat))
    if len(raw) != height * (stride + 1):
        raise ValueError("image data of the wrong size")
    rows = np.frombuffer(raw, dtype=np.uint8).reshape(height, stride + 1)
    image = np.zeros((height, stride), dtype=np.uint8)
    prev = np.zeros(stride, dtype=np.uint8)
    for y in range(height):
        kind, line = rows[y, 0], rows[y, 1:]
        if kind == 0:
            row = line.copy()
        elif kind == 1:  # each byte plus the one bpp to its left: a running sum per channel
            row = np.cumsum(line.reshape(-1, bpp), axis=0, dtype=np.uint8).reshape(-1)
        elif kind == 2:
            row = line + prev
        elif kind == 3:
            row = np.frombuffer(_average_row(line.tobytes(), prev.tolist(), bpp), np.uint8)
        elif kind == 4:
            row = np.frombuffer(_paeth_row(line.tobytes(), prev.tolist(), bpp), np.uint8)
        else:
            raise ValueError(f"unknown row filter {kind}")
        image[y] = row
        prev = row
    return image.reshape(height, width, 3)


# Scripts of named cases, each run by CTest as `script CASE OPTIONS`.

class _ListCases(argparse.Action):
    """--list: prints the case names, one a line, and exits before any other option is asked
    for (CMake reads them to make one test a case)."""

    def __init__(self, option_strings, dest, cases, **kwargs):
        super().__init__(option_strings, dest, nargs=0, **kwargs)
        self.cases = cases

    def __call__(self, parser, namespace, values, option_string=None):
        print("\n".join(self.cases))
        parser.exit()


def parse_case(description, cases, options=lambda parser: None, commands=()):
    """The script's arguments: a case of `cases` (or one of the unlisted `commands`) and what
    options(parser) adds."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("case", choices=sorted(cases) + list(commands))
    parser.add_argument("--list", action=_ListCases, cases=list(cases),
                        help="print the names of the cases and exit")
    options(parser)
    return parser.parse_args()


def report(case, action):
    """Runs action(); the exit status, with one line saying whether the case passed."""
    try:
        action()
    except (Failure, subprocess.TimeoutExpired) as failure:
        print(f"FAILED {case}: {failure}", file=sys.stderr)
        return 1
    print(f"passed {case}")
    return 0
