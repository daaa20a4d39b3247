#!/usr/bin/python3
"""How far the ICCF centroid of a mock campaign lies from the transfer function's own centroid,
cadence by cadence, for the worked disc of docs/physical.md (docs/campaign.md has the table).

For each cadence it observes the same echo through many independent damped random walks (each
walk its own seed, each campaign's noise its own), measures the ICCF centroid of every campaign,
and reports the mean difference from Psi's centroid with its standard error, the scatter of the
centroids from walk to walk, and, from the first few walks, FR/RSS's median centroid and the
half-width of its 68 % interval, so that the quoted errors can be held against the real scatter.

    PYTHONPATH=build/python /usr/bin/python3 scripts/campaign_bias.py [--walks 100] [--steps 20000]
"""

import argparse
import time

import numpy as np

import discsim


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--steps", type=int, default=20000, help="steps of the disc's run")
    parser.add_argument("--walks", type=int, default=100, help="continuum walks per cadence")
    parser.add_argument("--fr-rss-walks", type=int, default=20,
                        help="walks per cadence whose FR/RSS errors are measured too")
    parser.add_argument("--realisations", type=int, default=500, help="FR/RSS realisations")
    parser.add_argument("--cadences", type=float, nargs="+", default=[1.0, 3.0, 7.0])
    args = parser.parse_args()

    started = time.monotonic()
    echo = discsim.Echo(seed=1, mass=1e8, inner_radius=2, outer_radius=20, inclination=30)
    echo.run(args.steps)
    psi_centroid = echo.moments["centroid_lag"]
    print(f"# worked disc, seed 1, {args.steps} steps: Psi centroid {psi_centroid:.3f} d, "
          f"median {echo.moments['median_lag']:.3f} d")
    # The campaign of docs/campaign.toml but for its cadence and seeds.
    campaign = dict(start=0.0, end=200.0, continuum_snr=100.0, line_snr=50.0, tau=100.0,
                    sigma=0.15, mean=1.0, lag_min=-20.0, lag_max=40.0, lag_step=0.25,
                    threshold=0.8, progress=False)

    print("| cadence (d) | epochs | ICCF centroid − Ψ centroid (d) | scatter between walks (d) "
          "| FR/RSS median − Ψ centroid (d) | FR/RSS 68 % half-width (d) |")
    print("|---|---|---|---|---|---|")
    for cadence in args.cadences:
        differences, fr_rss_medians, half_widths = [], [], []
        for walk in range(args.walks):
            with_errors = walk < args.fr_rss_walks
            c = echo.campaign(cadence=cadence, continuum_seed=1 + walk, seed=100_000 + walk,
                              realisations=args.realisations if with_errors else 0,
                              lag_seed=200_000 + walk, **campaign)
            differences.append(c["iccf"]["centroid_lag"] - psi_centroid)
            if with_errors:
                e = c["errors"]
                fr_rss_medians.append(e["centroid_median"] - psi_centroid)
                half_widths.append(0.5 * (e["centroid_high"] - e["centroid_low"]))
        d = np.array(differences)
        print(f"| {cadence:g} | {len(c['line']['times'])} "
              f"| {d.mean():+.2f} ± {d.std(ddof=1) / np.sqrt(len(d)):.2f} "
              f"| {d.std(ddof=1):.2f} | {np.mean(fr_rss_medians):+.2f} "
              f"| {np.median(half_widths):.2f} |")
    print(f"# {args.walks} walks a cadence ({args.fr_rss_walks} with {args.realisations} FR/RSS "
          f"realisations); {time.monotonic() - started:.0f} s")


if __name__ == "__main__":
    main()
