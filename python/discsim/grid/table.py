"""The grid's table: one row per point in the grid's order, as a numpy structured array."""

import math

import numpy as np

STATUS_OK, STATUS_FAILED = "ok", "failed"


def _number(value):
    return math.nan if value is None else float(value)


def _strings(values):
    # A fixed-width unicode column wide enough for its longest value (numpy has no width 0).
    return np.array(values, dtype=f"U{max([1] + [len(v) for v in values])}")


def point_record(task, result):
    """A settled point as the resume file and the table keep it."""
    record = {"index": task.index, "seed": task.seed}
    if "error" in result:
        record["error"] = result["error"]
    else:
        record.update(moments=result["moments"], warnings=result["warnings"],
                      extra=result["extra"])
    return record


def build_table(definition, records, moment_names):
    """The table of a grid whose every point has its record: a column per grid parameter, then
    per fixed parameter (floats, NaN for None), seed and steps, the moments, the campaign's
    columns (NaN where a point has none), then warnings ('; '-joined), status and message."""
    count = len(definition.points)
    rows = [records[i] for i in range(count)]
    extra_names = []
    for record in rows:
        extra_names += [n for n in record.get("extra", {}) if n not in extra_names]
    columns = {}
    for name in definition.names:
        columns[name] = np.array([_number(p[name]) for p in definition.points])
    for name, value in definition.fixed.items():
        columns[name] = np.full(count, _number(value))
    columns["seed"] = np.array([r["seed"] for r in rows], dtype=np.uint32)
    columns["steps"] = np.full(count, definition.steps, dtype=np.int64)
    for name in moment_names:
        columns[name] = np.array([_number(r.get("moments", {}).get(name)) for r in rows])
    for name in extra_names:
        columns[name] = np.array([_number(r.get("extra", {}).get(name)) for r in rows])
    columns["warnings"] = _strings(["; ".join(r.get("warnings", [])) for r in rows])
    columns["status"] = _strings([STATUS_FAILED if "error" in r else STATUS_OK for r in rows])
    columns["message"] = _strings([r.get("error", "") for r in rows])
    table = np.empty(count, dtype=[(n, c.dtype) for n, c in columns.items()])
    for name, column in columns.items():
        table[name] = column
    return table


def failed_points(table):
    """Each failed point's index and message."""
    return [(int(i), str(table["message"][i]))
            for i in np.flatnonzero(table["status"] == STATUS_FAILED)]
