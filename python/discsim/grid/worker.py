"""One grid point as a worker runs it: its Echo set up, run, and read; what a campaign adds; and
the error, should anything raise, as a result rather than an exception."""

import math
import numbers
from collections.abc import Mapping
from dataclasses import dataclass

# The per-point products, under the Echo's own names.
PRODUCTS = ("delay_axis", "transfer_function", "velocity_axis", "line_profile",
            "velocity_delay_map")


@dataclass(frozen=True)
class PointTask:
    """Everything a worker needs to run one point; sent to another process, so plain data and
    the campaign (a picklable callable or a dict of settings)."""

    index: int
    parameters: dict
    seed: int
    steps: int
    campaign: object = None
    products: bool = False
    reserved: tuple = ()  # column names a campaign may not take


def campaign_columns(campaign, echo, reserved):
    """The extra columns of a finished Echo: campaign(echo) for a callable, echo.campaign(
    **settings) for a dict of settings; either gives a mapping of column names to numbers."""
    if campaign is None:
        return {}
    found = campaign(echo) if callable(campaign) else echo.campaign(**campaign)
    if not isinstance(found, Mapping):
        raise TypeError(f"the campaign gave {type(found).__name__}, not a mapping of column "
                        f"names to numbers")
    columns = {}
    for name, value in found.items():
        if not isinstance(name, str) or name in reserved:
            raise ValueError(f"the campaign's column name {name!r} is not a string or is "
                             f"taken by the table")
        if value is None:
            value = math.nan
        if not isinstance(value, numbers.Real) or isinstance(value, bool):
            raise TypeError(f"the campaign's {name} is {value!r}, not a number")
        columns[name] = float(value)
    return columns


def run_point(task):
    """Runs one point; a dict of its results, or of its error (`error`: the exception's type
    and message) should anything in it raise."""
    from discsim import Echo

    try:
        echo = Echo(**task.parameters, seed=task.seed).run(task.steps)
        result = {"index": task.index, "moments": echo.moments, "warnings": list(echo.warnings),
                  "extra": campaign_columns(task.campaign, echo, task.reserved)}
        if task.products:
            result["products"] = {name: getattr(echo, name) for name in PRODUCTS}
        return result
    except Exception as error:  # noqa: BLE001  (any fault of the point is the point's result)
        return {"index": task.index, "error": f"{type(error).__name__}: {error}"}
