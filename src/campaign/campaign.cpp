/*
 * Builds epoch lists and samples model light curves at them with noise added. observe_series
 * checks a model and a plan, interpolates the model at each epoch and hands the values to noisy,
 * which gives every point one Gaussian error. observe_campaign does that for the continuum, then
 * makes the line from the continuum model and the transfer function, and draws the line's noise
 * from a stream seeded by derived_seed(plan.seed) rather than plan.seed.
 */
#include "campaign/campaign.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "campaign/linear_interpolation.h"
#include "campaign/number_text.h"
#include "campaign/random_stream.h"
#include "campaign/regular_grid.h"

namespace discsim {
namespace {

[[noreturn]] void fail(std::string_view what, const std::string& problem) {
    throw std::invalid_argument(std::string(what) + ": " + problem);
}

void check_positive(double x, std::string_view what, const char* name) {
    // !(x > 0.0) refuses NaN as well as zero and negatives, and the isfinite test also refuses
    // infinity.
    if (!std::isfinite(x) || !(x > 0.0))
        fail(what, std::string("the ") + name + " " + number_text(x) + " must be positive");
}

// The model's values at the plan's epochs with the noise of its S/N added.
LightCurve noisy(std::span<const double> epochs, std::vector<double> model, double snr,
                 std::uint64_t seed, std::string_view what) {
    double sum = 0.0;
    for (const double f : model)
        sum += f;
    const double mean = sum / static_cast<double>(model.size());
    // !(mean > 0.0) fails on a NaN mean too. An empty model cannot reach here, because check_plan
    // demands at least one epoch.
    if (!(mean > 0.0))
        fail(what,
             "the S/N sets the error from the mean flux, and the model's mean flux at the "
             "epochs is " +
                 number_text(mean) + ", not positive");
    // Example: model fluxes 90 and 110 with an S/N of 50 give a mean of 100 and an error of 2 for
    // both points, however bright each one is.
    const double error = mean / snr;
    RandomStream stream(seed);
    LightCurve observed;
    observed.times.assign(epochs.begin(), epochs.end());
    observed.fluxes = std::move(model);
    // Deviates are drawn in epoch order, so the same seed and epochs give the same noise.
    for (double& f : observed.fluxes)
        f += error * stream.normal();
    observed.errors.assign(epochs.size(), error);
    return observed;
}

void check_plan(const SeriesPlan& plan, std::string_view what) {
    listed_epochs(plan.epochs, std::string(what) + " epochs");
    check_positive(plan.snr, what, "S/N");
}

}  // namespace

std::vector<double> regular_epochs(double start, double end, double cadence) {
    return regular_grid(start, end, cadence, "regular epochs", "cadence");
}

std::vector<double> seasonal_epochs(double start, double end, double cadence, double season_length,
                                    double gap_length) {
    const std::string_view what = "seasonal epochs";
    check_positive(season_length, what, "season length");
    check_positive(gap_length, what, "gap length");
    const double period = season_length + gap_length;
    const std::size_t seasons = regular_grid_count(start, end, period, what, "season and gap");
    // in_season counts grid points from 0 up to season_length, which can include season_length
    // itself; the offset < season_length test below drops that point.
    const std::size_t in_season = regular_grid_count(0.0, season_length, cadence, what, "cadence");
    std::vector<double> epochs;
    for (std::size_t s = 0; s < seasons; ++s) {
        const double season_start = grid_point(start, period, s);
        for (std::size_t i = 0; i < in_season; ++i) {
            const double offset = grid_point(0.0, cadence, i);
            const double t = season_start + offset;
            // Example: start 0, end 25, cadence 5, season 10 and gap 10 give seasons at 0 and 20.
            // The first yields 0 and 5, since 10 is not less than the season length, and the
            // second yields 20 and 25.
            if (offset < season_length && t <= end) epochs.push_back(t);
        }
    }
    return epochs;
}

std::vector<double> listed_epochs(std::span<const double> epochs, std::string_view what) {
    if (epochs.empty()) fail(what, "there are no epochs");
    check_times(epochs, what);
    return {epochs.begin(), epochs.end()};
}

LightCurve observe_series(const LightCurve& model, const SeriesPlan& plan, std::uint64_t seed,
                          std::string_view what) {
    check_light_curve(model, std::string(what) + " model");
    check_plan(plan, what);
    std::vector<double> values(plan.epochs.size());
    // A NaN from the interpolator marks an epoch outside the model's times, and the loop turns it
    // into a message naming that epoch.
    IncreasingInterpolator interpolator(model.times, model.fluxes);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = interpolator.at(plan.epochs[i]);
        if (std::isnan(values[i]))
            fail(what, "epoch " + std::to_string(i + 1) + " (t = " + number_text(plan.epochs[i]) +
                           ") lies outside the model's times, " + number_text(model.times.front()) +
                           " to " + number_text(model.times.back()));
    }
    return noisy(plan.epochs, std::move(values), plan.snr, seed, what);
}

ObservedCampaign observe_campaign(const LightCurve& continuum_model, const TransferFunction& psi,
                                  const CampaignPlan& plan) {
    ObservedCampaign observed;
    observed.continuum = observe_series(continuum_model, plan.continuum, plan.seed, "continuum");
    check_plan(plan.line, "line");
    const TimeRange defined = line_time_range(continuum_model, psi);
    std::vector<double> line = line_light_curve(continuum_model, psi, plan.line.epochs);
    for (std::size_t i = 0; i < line.size(); ++i)
        if (std::isnan(line[i]))
            fail("line", "epoch " + std::to_string(i + 1) +
                             " (t = " + number_text(plan.line.epochs[i]) +
                             ") falls where the continuum does not reach back over every delay; "
                             "the line is defined from " +
                             number_text(defined.first) + " to " + number_text(defined.last));
    // The line's noise has its own stream and is drawn only after every line epoch has been
    // checked, so adding line epochs leaves the continuum's noise unchanged.
    observed.line =
        noisy(plan.line.epochs, std::move(line), plan.line.snr, derived_seed(plan.seed), "line");
    return observed;
}

}  // namespace discsim
