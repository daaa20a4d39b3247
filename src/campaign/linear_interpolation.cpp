#include "campaign/linear_interpolation.h"

#include <algorithm>
#include <limits>

namespace discsim {
namespace {

// On segment j (xs[j] <= x < xs[j + 1], or x == xs[j] at the last sample): exact at the sample.
double on_segment(std::span<const double> xs, std::span<const double> ys, std::size_t j, double x) {
    if (x == xs[j]) return ys[j];
    return ys[j] + (x - xs[j]) * ((ys[j + 1] - ys[j]) / (xs[j + 1] - xs[j]));
}

bool outside(std::span<const double> xs, double x) {
    return xs.empty() || !(x >= xs.front() && x <= xs.back());
}

}  // namespace

double interpolate_linear(std::span<const double> xs, std::span<const double> ys, double x) {
    if (outside(xs, x)) return std::numeric_limits<double>::quiet_NaN();
    // The last sample not above x.
    const auto above = std::upper_bound(xs.begin(), xs.end(), x);
    const auto j = static_cast<std::size_t>(above - xs.begin()) - 1;
    return on_segment(xs, ys, j, x);
}

double IncreasingInterpolator::at(double x) {
    if (outside(xs_, x)) return std::numeric_limits<double>::quiet_NaN();
    while (segment_ + 1 < xs_.size() && xs_[segment_ + 1] <= x)
        ++segment_;
    return on_segment(xs_, ys_, segment_, x);
}

}  // namespace discsim
