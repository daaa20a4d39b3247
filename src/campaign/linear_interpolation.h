// Straight lines between the samples of a curve: how the campaign reads a light curve between its
// points (the continuum under the echo, one series at the other's shifted times in the ICCF).
#pragma once

#include <cstddef>
#include <span>

namespace discsim {

// y at x on the straight line through the samples either side (xs strictly increasing, ys as
// many); exactly ys[j] at x == xs[j]; NaN outside [xs.front(), xs.back()] or when xs is empty.
double interpolate_linear(std::span<const double> xs, std::span<const double> ys, double x);

// Interpolates at increasing x one after another in time linear in the samples passed: each
// query must not lie below the previous one. Gives what interpolate_linear gives.
class IncreasingInterpolator {
  public:
    IncreasingInterpolator(std::span<const double> xs, std::span<const double> ys)
        : xs_(xs), ys_(ys) {}

    // interpolate_linear(xs, ys, x), for x no smaller than the previous query's.
    double at(double x);

  private:
    std::span<const double> xs_, ys_;
    std::size_t segment_ = 0;  // xs_[segment_] <= every x asked so far that lay inside
};

}  // namespace discsim
