// The ICCF's computation without the input checks, for cross_correlate and for the many runs
// of the FR/RSS errors: its failures are returned, not thrown, and its buffers are kept from run
// to run. Used inside the campaign library only.
#pragma once

#include <span>
#include <vector>

namespace discsim {

enum class IccfOutcome {
    found,                    // r_max > 0: peak and centroid set
    too_few_pairs,            // no trial lag had 3 pairs on either side
    no_positive_correlation,  // r_max ≤ 0
};

struct IccfLag {
    double r_max = 0.0, peak_lag = 0.0, centroid_lag = 0.0;
};

class IccfCore {
  public:
    // The ICCF of (t1, f1) and (t2, f2) (each strictly increasing in time) at `lags`, as
    // cross_correlate defines it: r[i] at lags[i], and on success the peak and centroid in `lag`.
    IccfOutcome run(std::span<const double> t1, std::span<const double> f1,
                    std::span<const double> t2, std::span<const double> f2,
                    std::span<const double> lags, double threshold, std::span<double> r,
                    IccfLag& lag);

  private:
    // Pearson's r of `fluxes` against `other` read at t + shift, over the t where it lies within
    // other's times; NaN for fewer than 3 pairs or no spread.
    double one_side(std::span<const double> times, std::span<const double> fluxes,
                    std::span<const double> other_times, std::span<const double> other_fluxes,
                    double shift);

    std::vector<double> interpolated_;  // the other series at the shifted times
};

}  // namespace discsim
