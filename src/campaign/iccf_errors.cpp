/*
 * Estimates the spread of ICCF lags by running IccfCore on many resampled and perturbed copies of
 * the two series, then summarising the centroids and peaks with percentiles. Resampled holds one
 * series' per-realisation buffers: select picks epochs into times and fluxes, and randomise then
 * perturbs those fluxes. Every draw comes from one RandomStream in a fixed order, series 1
 * selection, series 2 selection, then series 1 and series 2 perturbation, so reordering these
 * calls changes every result for a given seed. Failed realisations are counted, not thrown.
 */
#include "campaign/iccf_errors.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "campaign/iccf_core.h"
#include "campaign/random_stream.h"

namespace discsim {
namespace {

constexpr std::size_t max_realisations = 10'000'000;

// One series as a realisation draws it, its buffers kept from one realisation to the next.
class Resampled {
  public:
    // curve_ is a reference, so the LightCurve must outlive this object, as both do inside
    // iccf_errors.
    explicit Resampled(const LightCurve& curve) : curve_(curve), chosen_(curve.times.size()) {}

    // The epochs drawn with replacement, each kept once, in time order (all when !subset).
    void select(RandomStream& stream, bool subset) {
        const std::size_t n = curve_.times.size();
        // Without subset every flag is set and all epochs are kept; with it all start cleared and
        // only drawn indices are marked, so an epoch drawn twice is still kept once, on average
        // about 63 % of them for many epochs.
        std::fill(chosen_.begin(), chosen_.end(), static_cast<char>(!subset));
        if (subset)
            for (std::size_t draw = 0; draw < n; ++draw)
                chosen_[stream.below(n)] = 1;
        times.clear();
        fluxes.clear();
        kept_.clear();
        // Walking indices in order keeps the kept times strictly increasing, as IccfCore needs.
        for (std::size_t i = 0; i < n; ++i) {
            if (!chosen_[i]) continue;
            times.push_back(curve_.times[i]);
            fluxes.push_back(curve_.fluxes[i]);
            // kept_ maps each kept point back to its original index, so randomise finds its error.
            kept_.push_back(i);
        }
    }

    // Each kept flux moved by its error times a normal deviate.
    void randomise(RandomStream& stream) {
        // The noise is added to fluxes just copied by select, so select must run before randomise
        // in each realisation; otherwise perturbations would accumulate.
        for (std::size_t j = 0; j < kept_.size(); ++j)
            fluxes[j] += curve_.errors[kept_[j]] * stream.normal();
    }

    std::vector<double> times, fluxes;

  private:
    const LightCurve& curve_;
    std::vector<char> chosen_;
    std::vector<std::size_t> kept_;
};

LagDistribution distribution_of(std::span<const double> lags) {
    // 15.87 and 84.13 are the percentiles one standard deviation either side of a normal's median.
    return {percentile(lags, 50.0), percentile(lags, 15.87), percentile(lags, 84.13)};
}

}  // namespace

double percentile(std::span<const double> values, double q) {
    std::vector<double> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    // For 5 values and q = 15.87 the position is 4 × 0.1587 = 0.6348, between sorted[0] and
    // sorted[1] at fraction 0.6348; q = 100 gives position 4, which returns the last value.
    const double position = static_cast<double>(sorted.size() - 1) * q / 100.0;
    const auto below = static_cast<std::size_t>(std::floor(position));
    if (below + 1 >= sorted.size()) return sorted.back();
    const double f = position - static_cast<double>(below);
    return sorted[below] + f * (sorted[below + 1] - sorted[below]);
}

FrRssResult iccf_errors(const LightCurve& series1, const LightCurve& series2,
                        const IccfSettings& iccf, const FrRssSettings& settings,
                        const FrRssProgress& progress) {
    check_light_curve(series1, "series 1", ErrorsNeeded::yes);
    check_light_curve(series2, "series 2", ErrorsNeeded::yes);
    check_iccf_settings(iccf, series1, series2);
    if (settings.realisations == 0 || settings.realisations > max_realisations)
        throw std::invalid_argument("FR/RSS: the number of realisations, " +
                                    std::to_string(settings.realisations) + ", must be from 1 to " +
                                    std::to_string(max_realisations));

    const std::vector<double> lags = trial_lags(iccf);
    std::vector<double> r(lags.size());
    IccfCore core;
    // One stream serves all realisations in turn, so each realisation's draws depend on every
    // earlier one.
    RandomStream stream(settings.seed);
    Resampled one(series1), two(series2);
    FrRssResult result;
    // done counts from 1, so progress receives the number of realisations completed.
    for (std::size_t done = 1; done <= settings.realisations; ++done) {
        one.select(stream, settings.random_subset);
        two.select(stream, settings.random_subset);
        if (settings.flux_randomisation) {
            one.randomise(stream);
            two.randomise(stream);
        }
        IccfLag lag;
        // r is reused by every realisation; a non-found outcome is counted rather than thrown.
        if (core.run(one.times, one.fluxes, two.times, two.fluxes, lags, iccf.threshold, r, lag) ==
            IccfOutcome::found) {
            result.centroids.push_back(lag.centroid_lag);
            result.peaks.push_back(lag.peak_lag);
        } else {
            ++result.failed;
        }
        if (progress) progress(done, settings.realisations);
    }
    // Reaching this means failed equals the number of realisations.
    if (result.centroids.empty())
        throw std::invalid_argument(
            "FR/RSS: the ICCF failed in every one of the " + std::to_string(result.failed) +
            " realisations (fewer than 3 overlapping points, or no positive correlation)");
    result.centroid = distribution_of(result.centroids);
    result.peak = distribution_of(result.peaks);
    return result;
}

}  // namespace discsim
