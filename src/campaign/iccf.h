// The interpolated cross-correlation function (Gaskell & Peterson 1987; White & Peterson 1994)
// between two light curves, and the lag it measures: its peak and its centroid. A positive lag
// means series 2 follows series 1 (the line follows the continuum). Problems are thrown as
// std::invalid_argument with a message for the user.
#pragma once

#include <vector>

#include "campaign/light_curve.h"

namespace discsim {

struct IccfSettings {
    double lag_min = -100.0;  // days, finite, < lag_max
    double lag_max = 100.0;   // days; both within the campaign's length (see check_iccf_settings)
    double lag_step = 1.0;    // days, > 0
    double threshold = 0.8;  // in (0, 1]: the centroid uses the points with r ≥ threshold · r_max
};

struct IccfResult {
    std::vector<double> lags;   // lag_min + i · lag_step, up to lag_max (within 1e-9 of a step)
    std::vector<double> r;      // at each lag; NaN where neither side had 3 pairs
    double r_max = 0.0;         // the largest r, > 0
    double peak_lag = 0.0;      // the lag of r_max (the smallest such lag on a tie)
    double centroid_lag = 0.0;  // Σ r τ / Σ r over the contiguous run of lags around the peak
                                // where r ≥ threshold · r_max
};

// The trial lags of the settings: lag_min + i · lag_step for i = 0, 1, ... while at most
// lag_max + 1e-9 · lag_step (so that a lag_max reached by whole steps is kept despite rounding).
std::vector<double> trial_lags(const IccfSettings& settings);

// Throws unless lag_min and lag_max are finite with lag_min < lag_max, lag_step > 0 with at most
// a million trial lags, 0 < threshold ≤ 1, and both lags lie within ± the campaign's length (the
// days from the earliest to the latest time of either series).
void check_iccf_settings(const IccfSettings& settings, const LightCurve& series1,
                         const LightCurve& series2);

// The ICCF at each trial lag τ: r(τ) = the mean of two Pearson coefficients, series 1's fluxes
// against series 2 interpolated at t1 + τ (the pairs where t1 + τ lies within series 2's times)
// and series 2's fluxes against series 1 interpolated at t2 - τ (likewise within series 1's);
// a side with fewer than 3 pairs or no spread in either member is left out, and r is the other
// side's alone; NaN when both are left out. Then the peak and centroid. Throws on bad inputs (the
// curves' checks without needing errors, check_iccf_settings), when no trial lag has 3 pairs on
// either side, and when r_max ≤ 0.
IccfResult cross_correlate(const LightCurve& series1, const LightCurve& series2,
                           const IccfSettings& settings);

}  // namespace discsim
