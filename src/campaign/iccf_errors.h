// The uncertainty of an ICCF lag by flux randomisation and random subset selection (FR/RSS;
// Peterson et al. 1998): the ICCF run on many resampled, perturbed copies of the two series, and
// the spread of the lags they give. Problems are thrown as std::invalid_argument with a message
// for the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "campaign/iccf.h"
#include "campaign/light_curve.h"

namespace discsim {

struct FrRssSettings {
    std::size_t realisations = 1000;  // 1 to 10 million
    std::uint64_t seed = 1;
    bool random_subset = true;       // resample the epochs (RSS)
    bool flux_randomisation = true;  // perturb the fluxes by their errors (FR)
};

// The median and the central 68.26 % of a distribution: its 15.87th, 50th and 84.13th
// percentiles.
struct LagDistribution {
    double median = 0.0;
    double lower = 0.0;  // 15.87th percentile
    double upper = 0.0;  // 84.13th percentile
};

struct FrRssResult {
    LagDistribution centroid, peak;
    std::vector<double> centroids, peaks;  // of each realisation that succeeded, in order
    std::size_t failed = 0;                // realisations whose ICCF failed, left out
};

// Called as progress(done, total) after each realisation; an exception it throws ends the run
// and reaches the caller.
using FrRssProgress = std::function<void(std::size_t done, std::size_t total)>;

// The q-th percentile (0 ≤ q ≤ 100) of `values` (not empty; any order) by straight lines between
// the sorted values: position (n - 1) q / 100 counted from 0, as numpy's default.
double percentile(std::span<const double> values, double q);

// Runs the realisations one after another, each from the one stream RandomStream(seed), so that a
// seed gives the same result everywhere. A realisation draws, for series 1 then series 2, as many
// epoch indices with replacement as the series has epochs and keeps each chosen epoch once, in
// time order (RSS); then, for series 1 then series 2, adds error · N(0, 1) to each kept flux (FR);
// then runs the ICCF of cross_correlate and records its centroid and peak. A realisation whose
// ICCF fails (fewer than 3 pairs at every lag, or r_max ≤ 0) is counted in `failed` and left
// out. Throws on bad inputs (the curves' checks, errors needed; check_iccf_settings; the count of
// realisations) and when every realisation failed.
FrRssResult iccf_errors(const LightCurve& series1, const LightCurve& series2,
                        const IccfSettings& iccf, const FrRssSettings& settings,
                        const FrRssProgress& progress = {});

}  // namespace discsim
