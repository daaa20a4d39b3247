"""The grid's files: the table as a FITS binary table and as CSV, and every point's products in
one FITS file, an extension per point; each written whole or not at all."""

import csv
import io
import json

import numpy as np

from discsim.grid.checkpoint import write_whole

# Units of the table's columns, as FITS writes them (TUNIT); light-days have no FITS unit.
UNITS = {
    "mass": "solMass", "inclination": "deg", "opening_angle": "deg", "lamp_azimuth": "deg",
    "delay_step": "d", "delay_max": "d", "velocity_step": "km / s", "velocity_max": "km / s",
    "centroid_lag": "d", "median_lag": "d", "lag_lower_quartile": "d",
    "lag_upper_quartile": "d", "lag_interquartile_range": "d", "velocity_centroid": "km / s",
    "fwhm": "km / s", "sigma_line": "km / s",
}

# FITS text is ASCII: the symbols the model's warnings use, spelt out.
ASCII = {"Ψ": "Psi", "τ": "tau", "±": "+/-", "σ": "sigma", "×": "x", "−": "-", "°": " deg",
         "☉": "sun", "…": "..."}


def ascii_text(text):
    for symbol, spelt in ASCII.items():
        text = text.replace(symbol, spelt)
    return text.encode("ascii", "backslashreplace").decode("ascii")


def header_cards(definition, table, version):
    """(keyword, value, comment) cards naming the program and the grid."""
    failed = int(np.count_nonzero(table["status"] != "ok"))
    return [
        ("PROGRAM", "discsim", "discsim.run_grid"),
        ("VERSION", version, "discsim version"),
        ("NPOINTS", len(table), "points in the grid"),
        ("NFAILED", failed, "points that failed (status)"),
        ("STEPS", definition.steps, "steps each point ran"),
        ("SEED", definition.seed, "the grid's seed"),
        ("SEEDRULE", definition.describe()["seed_rule"], "a point's seed from SEED, its row"),
        ("GRID", json.dumps(definition.summary(), separators=(",", ":")),
         "the grid, JSON"),
    ]


def write_fits_table(path, table, cards):
    """The table as the binary table GRID of a FITS file, with the cards in its header."""
    from astropy.io import fits
    from astropy.table import Table

    t = Table(table)
    for name in t.colnames:
        if table.dtype[name].kind == "U":
            t[name] = [ascii_text(v) for v in table[name]]
        if name in UNITS:
            t[name].unit = UNITS[name]
    hdu = fits.table_to_hdu(t)
    hdu.name = "GRID"
    for keyword, value, comment in cards:
        hdu.header[keyword] = (value, comment)
    hdus = fits.HDUList([fits.PrimaryHDU(), hdu])
    write_whole(path, lambda f: hdus.writeto(f))


def write_csv(path, table):
    """The table as CSV: a header line of column names, floats in their shortest exact
    decimal (Python's repr), text in UTF-8."""
    text = io.StringIO()
    out = csv.writer(text, lineterminator="\n")
    out.writerow(table.dtype.names)
    for row in table.tolist():
        out.writerow([repr(v) if isinstance(v, float) else v for v in row])
    write_whole(path, lambda f: f.write(text.getvalue().encode("utf-8")))


def product_hdu(index, seed, steps, products):
    """One point's products as the one-row binary table POINT<index>: LAG, PSI_TAU, VELOCITY,
    PSI_V, and PSI_V_TAU (lag rows by velocity columns)."""
    from astropy.io import fits

    psi = products["velocity_delay_map"]
    columns = [
        ("LAG", products["delay_axis"], "d"),
        ("PSI_TAU", products["transfer_function"], "d-1"),
        ("VELOCITY", products["velocity_axis"], "km / s"),
        ("PSI_V", products["line_profile"], "s / km"),
        ("PSI_V_TAU", psi, "d-1 s / km"),
    ]
    hdu = fits.BinTableHDU.from_columns([
        fits.Column(name=name, format=f"{values.size}D", unit=unit, array=values[np.newaxis],
                    dim=f"({psi.shape[1]},{psi.shape[0]})" if values.ndim == 2 else None)
        for name, values, unit in columns])
    hdu.name = f"POINT{index}"
    hdu.header["INDEX"] = (index, "the point's row in the grid's table")
    hdu.header["SEED"] = (seed, "the point's own seed")
    hdu.header["STEPS"] = (steps, "steps it ran")
    return hdu


def write_products(path, hdus, cards):
    """The products of every point that ran, one extension each, after a primary header with
    the cards."""
    from astropy.io import fits

    primary = fits.PrimaryHDU()
    for keyword, value, comment in cards:
        primary.header[keyword] = (value, comment)
    everything = fits.HDUList([primary, *hdus])
    write_whole(path, lambda f: everything.writeto(f))
