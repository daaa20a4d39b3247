/*
 * Computes the interpolated cross-correlation of two light curves over a grid of trial lags and
 * reduces it to a peak and a centroid. cross_correlate checks both curves and the settings, builds
 * the lag grid, and runs IccfCore, turning its returned outcomes into exceptions with user
 * messages. At each lag, run averages two one-sided Pearson coefficients from one_side, each
 * interpolating one series at the other's shifted times; it then finds the peak and takes the
 * r-weighted centroid of the contiguous run of lags above threshold · r_max. IccfCore keeps its
 * interpolation buffer between calls, so one instance can serve many runs.
 */
#include "campaign/iccf.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "campaign/iccf_core.h"
#include "campaign/linear_interpolation.h"
#include "campaign/number_text.h"

namespace discsim {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// check_iccf_settings rejects any settings whose grid would exceed this count.
constexpr std::size_t max_trial_lags = 1'000'000;

[[noreturn]] void fail(const std::string& problem) {
    throw std::invalid_argument("ICCF: " + problem);
}

std::size_t trial_lag_count(const IccfSettings& s) {
    // For lag_min −10, lag_max 10 and step 0.5 the ratio is 40, floored to 40 and plus 1 gives 41
    // lags; the 1e-9 keeps a ratio rounded to 39.9999999 from dropping the last lag.
    return static_cast<std::size_t>(std::floor((s.lag_max - s.lag_min) / s.lag_step + 1e-9)) + 1;
}

}  // namespace

double IccfCore::one_side(std::span<const double> times, std::span<const double> fluxes,
                          std::span<const double> other_times, std::span<const double> other_fluxes,
                          double shift) {
    // The times whose shift lands within the other's: a contiguous run, times being sorted.
    const double low = other_times.front(), high = other_times.back();
    std::size_t first = 0, end = times.size();
    // Times are sorted, so skipping from the front and the back leaves one contiguous run: for
    // times 0 to 10, shift 5 and other times 3 to 12, first stays 0 and end falls to 8.
    while (first < end && !(times[first] + shift >= low))
        ++first;
    while (end > first && !(times[end - 1] + shift <= high))
        --end;
    const std::size_t n = end - first;
    // NaN tells run to leave this side out.
    if (n < 3) return nan;

    interpolated_.resize(n);
    // The interpolator is queried only at shifted times inside [low, high], the range just kept.
    IncreasingInterpolator other(other_times, other_fluxes);
    double sum_x = 0.0, sum_y = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        interpolated_[i] = other.at(times[first + i] + shift);
        sum_x += fluxes[first + i];
        sum_y += interpolated_[i];
    }
    const double mean_x = sum_x / static_cast<double>(n), mean_y = sum_y / static_cast<double>(n);
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = fluxes[first + i] - mean_x, dy = interpolated_[i] - mean_y;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    // Zero spread in either member would divide by zero; the negated test also returns NaN when a
    // sum is NaN.
    if (!(sxx > 0.0 && syy > 0.0)) return nan;
    return sxy / std::sqrt(sxx * syy);
}

IccfOutcome IccfCore::run(std::span<const double> t1, std::span<const double> f1,
                          std::span<const double> t2, std::span<const double> f2,
                          std::span<const double> lags, double threshold, std::span<double> r,
                          IccfLag& lag) {
    // A peak equal to lags.size() means no lag has produced a usable r yet.
    std::size_t peak = lags.size();
    for (std::size_t i = 0; i < lags.size(); ++i) {
        const double forward = one_side(t1, f1, t2, f2, lags[i]);
        const double backward = one_side(t2, f2, t1, f1, -lags[i]);
        if (std::isnan(forward))
            r[i] = backward;
        else if (std::isnan(backward))
            r[i] = forward;
        else
            r[i] = 0.5 * (forward + backward);
        // The strict comparison keeps the earlier lag on a tie, so peak_lag is the smallest lag of
        // r_max.
        if (!std::isnan(r[i]) && (peak == lags.size() || r[i] > r[peak])) peak = i;
    }
    if (peak == lags.size()) return IccfOutcome::too_few_pairs;
    const double r_max = r[peak];
    // lag is filled before the r_max test so that cross_correlate can report r_max even when there
    // is no positive correlation.
    lag = {r_max, lags[peak], lags[peak]};
    // With r_max ≤ 0 the floor below would not exclude negative r, and the centroid weights could
    // cancel.
    if (!(r_max > 0.0)) return IccfOutcome::no_positive_correlation;

    // The run of lags around the peak above the threshold (a NaN ends it, failing the test).
    const double floor = threshold * r_max;
    // For threshold 0.8 and r_max 0.9 the floor is 0.72, and the run grows each way while r ≥
    // 0.72; a NaN compares false and stops it.
    std::size_t first = peak, last = peak;
    while (first > 0 && r[first - 1] >= floor)
        --first;
    while (last + 1 < lags.size() && r[last + 1] >= floor)
        ++last;
    double sum_r = 0.0, sum_r_lag = 0.0;
    for (std::size_t i = first; i <= last; ++i) {
        sum_r += r[i];
        sum_r_lag += r[i] * lags[i];
    }
    // Every r in the run is at least floor > 0, so sum_r is positive. For lags 1, 2, 3 with r 0.8,
    // 0.9, 0.8 the centroid is (0.8 + 1.8 + 2.4) / 2.5 = 2.
    lag = {r_max, lags[peak], sum_r_lag / sum_r};
    return IccfOutcome::found;
}

std::vector<double> trial_lags(const IccfSettings& settings) {
    std::vector<double> lags(trial_lag_count(settings));
    for (std::size_t i = 0; i < lags.size(); ++i)
        lags[i] = settings.lag_min + static_cast<double>(i) * settings.lag_step;
    return lags;
}

void check_iccf_settings(const IccfSettings& s, const LightCurve& series1,
                         const LightCurve& series2) {
    if (!std::isfinite(s.lag_step) || !(s.lag_step > 0.0))
        fail("the lag step " + number_text(s.lag_step) + " must be positive");
    if (!std::isfinite(s.lag_min) || !std::isfinite(s.lag_max))
        fail("the lag range " + number_text(s.lag_min) + " to " + number_text(s.lag_max) +
             " must be finite");
    if (!(s.lag_min < s.lag_max))
        fail("the largest lag " + number_text(s.lag_max) + " must exceed the smallest " +
             number_text(s.lag_min));
    // The negated test also fails when the ratio overflows to infinity.
    if (!((s.lag_max - s.lag_min) / s.lag_step < static_cast<double>(max_trial_lags)))
        fail("a lag step of " + number_text(s.lag_step) + " from " + number_text(s.lag_min) +
             " to " + number_text(s.lag_max) + " makes more than " +
             std::to_string(max_trial_lags) + " trial lags");
    if (!(s.threshold > 0.0 && s.threshold <= 1.0))
        fail("the centroid threshold " + number_text(s.threshold) +
             " must lie above 0 and at most 1");
    // Reading front and back needs both series non-empty, which the callers ensure by checking the
    // curves first.
    const double start = std::min(series1.times.front(), series2.times.front());
    const double end = std::max(series1.times.back(), series2.times.back());
    const double length = end - start;
    // For series spanning days 0 to 200 the length is 200, so lags from −100 to 100 pass.
    if (s.lag_min < -length || s.lag_max > length)
        fail("the lag range " + number_text(s.lag_min) + " to " + number_text(s.lag_max) +
             " reaches beyond the campaign's length of " + number_text(length) + " days");
}

IccfResult cross_correlate(const LightCurve& series1, const LightCurve& series2,
                           const IccfSettings& settings) {
    // Checks run first because IccfCore assumes non-empty, strictly increasing series with one
    // flux per time.
    check_light_curve(series1, "series 1");
    check_light_curve(series2, "series 2");
    check_iccf_settings(settings, series1, series2);
    IccfResult result;
    result.lags = trial_lags(settings);
    result.r.resize(result.lags.size());
    IccfLag lag;
    IccfCore core;
    // result.r was sized to the lag grid, since run writes one r per lag.
    switch (core.run(series1.times, series1.fluxes, series2.times, series2.fluxes, result.lags,
                     settings.threshold, result.r, lag)) {
        case IccfOutcome::too_few_pairs:
            // fail never returns, so these cases do not fall through.
            fail("the two series share fewer than 3 overlapping points at every trial lag from " +
                 number_text(settings.lag_min) + " to " + number_text(settings.lag_max));
        case IccfOutcome::no_positive_correlation:
            fail("the series are nowhere positively correlated (the largest r is " +
                 number_text(lag.r_max) + "), so there is no peak to measure a lag from");
        case IccfOutcome::found:
            break;
    }
    result.r_max = lag.r_max;
    result.peak_lag = lag.peak_lag;
    result.centroid_lag = lag.centroid_lag;
    return result;
}

}  // namespace discsim
