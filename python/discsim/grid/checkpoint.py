"""The resume file: a grid's points saved as they finish, so that a run stopped anywhere (killed,
the machine lost) goes on from where it was.

JSON lines: the first names the grid; each next one is one settled point, written with one
write() and fsync'd before the next point is taken as done. Floats are written as Python's repr,
which reads back to the same double. A line cut short by a kill is dropped when the file is
opened again; a point recorded twice counts as its last record. Points that failed are run
again on resume. The per-point products, when asked for, are each a .npz file of their own
in a folder beside it, written whole (temporary file, then rename) before the point's line."""

import json
import os

import numpy as np

FORMAT = "discsim grid points 1"


def _fsync_folder(path):
    fd = os.open(os.path.dirname(os.path.abspath(path)) or ".", os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def write_whole(path, write):
    """Writes a file through write(file) into a temporary file beside it, then renames it into
    place: the file is whole or absent, never half-written."""
    temporary = f"{path}.part-{os.getpid()}"
    try:
        with open(temporary, "wb") as f:
            write(f)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.remove(temporary)
        raise
    _fsync_folder(path)


class ProductStore:
    """Each point's products (arrays by name) in a folder, one .npz file per point."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)

    def path(self, index):
        return os.path.join(self.folder, f"point-{index}.npz")

    def has(self, index):
        return os.path.exists(self.path(index))

    def save(self, index, arrays):
        write_whole(self.path(index), lambda f: np.savez(f, **arrays))

    def load(self, index):
        with np.load(self.path(index)) as stored:
            return {name: stored[name] for name in stored.files}


class Checkpoint:
    """The resume file of one grid: opened (and checked to be this grid's) or started."""

    def __init__(self, path, header):
        self.path = path
        self.header = json.loads(json.dumps(header))  # as it reads back from the file
        self.records = {}
        if os.path.exists(path):
            self._read()
        else:
            write_whole(path, lambda f: f.write(self._line(self.header)))
        self._fd = os.open(path, os.O_WRONLY | os.O_APPEND)

    @staticmethod
    def _line(record):
        return (json.dumps(record, separators=(",", ":")) + "\n").encode()

    def _read(self):
        with open(self.path, "rb") as f:
            data = f.read()
        whole = data[:data.rfind(b"\n") + 1]
        if len(whole) != len(data):
            # The last line was cut short by a kill: drop it, so that the next line starts clean.
            os.truncate(self.path, len(whole))
        lines = whole.splitlines()
        try:
            found = json.loads(lines[0]) if lines else None
        except ValueError:
            found = None
        if not isinstance(found, dict) or found.get("format") != FORMAT:
            raise ValueError(f"{self.path} is not a resume file of discsim grid points")
        if found.get("grid") != self.header["grid"]:
            raise ValueError(f"{self.path} holds the points of another grid (its grid, steps, "
                             f"seed or campaign differ); resume with the same definition, or "
                             f"name a new file")
        for number, line in enumerate(lines[1:], 2):
            try:
                record = json.loads(line)
                self.records[record["index"]] = record
            except (ValueError, KeyError, TypeError):
                raise ValueError(f"{self.path}, line {number}: not a point's record") from None

    def add(self, record):
        """Saves one settled point for good before returning."""
        line = memoryview(self._line(record))
        while line:
            line = line[os.write(self._fd, line):]
        os.fsync(self._fd)
        self.records[record["index"]] = record

    def close(self):
        os.close(self._fd)
