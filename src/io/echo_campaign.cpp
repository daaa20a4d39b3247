/*
 * Builds a mock monitoring campaign from an echo run and measures its lags. The epochs of both
 * series are worked out first. The run's lag histogram becomes transfer-function weights, and the
 * continuum is either the curve given or a random walk drawn far enough back to cover the echo's
 * longest delay. Both series are observed with noise, then the ICCF lag is measured for the whole
 * line and for each velocity slice. check_campaign repeats every settings check that needs no run,
 * so bad input fails before one. FR/RSS progress counts the whole-line lag's realisations first
 * and then each slice's, so each measurement is given the count done before it.
 */
#include "io/echo_campaign.h"

#include <algorithm>
#include <stdexcept>

#include "campaign/number_text.h"
#include "campaign/random_stream.h"
#include "campaign/regular_grid.h"
#include "campaign/reverberation.h"
#include "model/echo_products.h"

namespace discsim {

namespace {

[[noreturn]] void fail(const std::string& problem) {
    throw std::invalid_argument(problem);
}

// True only when a curve is given and its error list is non-empty; a given curve with an empty
// error list is treated as a model and observed like the walk.
bool has_errors(const ContinuumSource& c) {
    return c.given && !c.given->errors.empty();
}

// The cadence's epochs, in seasons when they are asked for.
std::vector<double> cadence_epochs(const EpochSettings& e) {
    // end defaults to NaN, so epochs at a cadence need an end set explicitly.
    if (!std::isfinite(e.end))
        fail("campaign: the end of the campaign is needed for epochs at a cadence");
    // NaN marks a season or gap length as not given.
    const bool season = !std::isnan(e.season_length), gap = !std::isnan(e.gap_length);
    if (season != gap)
        fail("campaign: season_length and gap_length go together: give both or neither");
    if (season) return seasonal_epochs(e.start, e.end, e.cadence, e.season_length, e.gap_length);
    return regular_epochs(e.start, e.end, e.cadence);
}

void check_ratio(double snr, const char* what) {
    // The negated comparison also catches NaN, and isfinite catches infinity, so 0, -1, NaN and
    // inf all fail.
    if (!std::isfinite(snr) || !(snr > 0.0))
        fail(std::string("campaign: the ") + what + " signal-to-noise ratio " + number_text(snr) +
             " must be above 0");
}

// The echo's Ψ(τ) as the weights Ψ_k Δτ on its lag bins.
TransferFunction transfer_function_of(const PhysicalEcho& echo) {
    // The negated test also rejects a NaN sum, not only zero.
    if (!(echo.transfer_sum > 0.0))
        fail(
            "campaign: the run put no light on the lag grid, so there is no echo to observe "
            "(run more steps)");
    // The transfer function starts at the first bin's centre; each weight is a density times the
    // bin width, e.g. Ψ_k 0.1 per day in 2-day bins gives 0.2.
    TransferFunction psi{echo.delay_axis.centre.front(), echo.delay_axis.width, {}};
    for (const double p : echo.transfer_function)
        psi.weights.push_back(p * echo.delay_axis.width);
    return psi;
}

// The continuum under the whole campaign: the curve given, or the walk drawn on the echo's delay
// grid from the echo's longest delay before the first epoch to a step after the last.
LightCurve continuum_model(const ContinuumSource& c, const CampaignEpochs& epochs,
                           const PhysicalEcho& echo) {
    // A given curve is returned whole, whether or not it carries errors.
    if (c.given) return *c.given;
    // A NaN step falls back to the delay bin width, so the walk's spacing matches the delay grid.
    const double step = std::isnan(c.walk_step) ? echo.delay_axis.width : c.walk_step;
    // Reach is the last delay centre plus one width. For centres 0.5 to 49.5 in 1-day bins it is
    // 50.5, so a first epoch at 0 starts the walk at -50.5, and a last epoch at 100 ends it at
    // 101.
    const double reach = echo.delay_axis.centre.back() + echo.delay_axis.width;
    const double first = std::min(epochs.continuum.front(), epochs.line.front()) - reach;
    const double last = std::max(epochs.continuum.back(), epochs.line.back()) + step;
    const std::vector<double> times =
        regular_grid(first, last, step, "continuum walk", "continuum step");
    return draw_damped_random_walk(times, c.walk);
}

// The echo's velocity bins grouped into `count` equal slices of the range its line covers (from
// the lower edge of the first bin with light to the upper edge of the last): each slice's range
// and its bins, those whose centres lie in it, as the first and last.
struct SliceBins {
    // first and last are velocity-bin indices; they mean nothing while any is false, that is,
    // while no bin centre fell in the slice.
    std::size_t first = 0, last = 0;
    double low = 0.0, high = 0.0;
    bool any = false;
};

std::vector<SliceBins> slice_bins(const PhysicalEcho& echo, std::size_t count) {
    const auto& centre = echo.velocity_axis.centre;
    const double half = 0.5 * echo.velocity_axis.width;
    // lit_first starts past the end, so when no bin of a non-empty axis has light it stays above
    // lit_last and every slice comes back empty, with range 0 to 0.
    std::size_t lit_first = centre.size(), lit_last = 0;
    for (std::size_t i = 0; i < centre.size(); ++i) {
        if (echo.line_weight[i] > 0.0) {
            lit_first = std::min(lit_first, i);
            lit_last = i;
        }
    }
    std::vector<SliceBins> slices(count);
    if (lit_first > lit_last) return slices;
    const double low = centre[lit_first] - half, high = centre[lit_last] + half;
    const double width = (high - low) / static_cast<double>(count);
    for (std::size_t i = lit_first; i <= lit_last; ++i) {
        // A bin goes to the slice holding its centre. For low -1000, high 1000 and 4 slices the
        // width is 500, so a centre at 250 gives 1250/500 = 2.5, which is slice 2. The clamp keeps
        // rounding at the top edge inside the last slice.
        const auto j = std::min(count - 1, static_cast<std::size_t>((centre[i] - low) / width));
        SliceBins& s = slices[j];
        if (!s.any) s.first = i;
        s.last = i;
        s.any = true;
    }
    // Ranges are set for every slice, empty ones too; the last takes high exactly, so rounding
    // cannot leave its edge short.
    for (std::size_t j = 0; j < count; ++j) {
        slices[j].low = low + static_cast<double>(j) * width;
        slices[j].high = j + 1 == count ? high : low + static_cast<double>(j + 1) * width;
    }
    return slices;
}

// Ψ(v, τ) summed over each slice's velocity bins, as the weights of a velocity-delay map.
VelocityDelayMap slice_map(const PhysicalEcho& echo, const std::vector<SliceBins>& slices) {
    const std::size_t velocities = echo.velocity_axis.centre.size();
    const std::size_t delays = echo.delay_axis.centre.size();
    // The map is stored row by row of delays with one column per slice, index k*slices+j, the same
    // layout as the echo's own map with one column per velocity bin.
    VelocityDelayMap map{echo.delay_axis.centre.front(), echo.delay_axis.width, slices.size(), {}};
    map.weights.assign(delays * slices.size(), 0.0);
    // Multiplying by Δτ Δv turns the echo's per-day-per-km/s density into weights; columns of
    // empty slices stay zero.
    const double cell = echo.delay_axis.width * echo.velocity_axis.width;
    for (std::size_t k = 0; k < delays; ++k)
        for (std::size_t j = 0; j < slices.size(); ++j)
            if (slices[j].any)
                for (std::size_t i = slices[j].first; i <= slices[j].last; ++i)
                    map.weights[k * slices.size() + j] +=
                        echo.velocity_delay_map[k * velocities + i] * cell;
    return map;
}

// The ICCF of the line against the continuum and, when asked for, its errors; progress counts
// from `done` realisations before.
MeasuredLag measure(const LightCurve& continuum, const LightCurve& line, const LagSettings& s,
                    std::uint64_t seed, const CampaignProgress& progress, std::size_t done,
                    std::size_t total) {
    MeasuredLag m;
    m.iccf = cross_correlate(continuum, line, s.iccf);
    if (s.realisations == 0) return m;
    // FR/RSS errors run only when realisations is above zero; otherwise only the ICCF is returned.
    const FrRssSettings fr_rss{s.realisations, seed, true, true};
    CampaignProgress counted;
    // The lambda captures by reference; this holds because counted is used only inside this call.
    // It shifts each count by done, so counts continue from the lags measured before.
    if (progress) counted = [&](std::size_t d, std::size_t) { progress(done + d, total); };
    m.errors = iccf_errors(continuum, line, s.iccf, fr_rss, counted);
    return m;
}

// Each velocity slice's line, observed, and its lag.
std::vector<VelocitySlice> measure_slices(const PhysicalEcho& echo, const LightCurve& model,
                                          const EchoCampaign& c, const CampaignSettings& s,
                                          const CampaignProgress& progress, std::size_t total) {
    const LagSettings& lags = *s.lags;
    const std::vector<SliceBins> bins = slice_bins(echo, lags.velocity_bins);
    const VelocityDelayMap map = slice_map(echo, bins);
    const std::vector<double>& epochs = c.observed.line.times;
    // The line curves are made from the noiseless continuum model through the slice map, at the
    // line's epochs.
    const auto curves = velocity_resolved_light_curves(model, map, epochs);
    std::vector<VelocitySlice> slices(bins.size());
    const std::size_t delays = echo.delay_axis.centre.size();
    for (std::size_t j = 0; j < bins.size(); ++j) {
        VelocitySlice& slice = slices[j];
        slice.low = bins[j].low;
        slice.high = bins[j].high;
        // An empty slice keeps its range but gets no centroid, no line, no lag and no problem
        // text.
        if (!bins[j].any) continue;
        std::vector<double> column(delays);
        for (std::size_t k = 0; k < delays; ++k)
            column[k] = map.weights[k * bins.size() + j];
        slice.psi_centroid = delay_moments(column, echo.delay_axis).centroid_lag;
        // Each slice draws its noise and its FR/RSS resampling from seeds derived with its index
        // j, so the slices' draws differ.
        const std::uint64_t seed = derived_seed(derived_seed(s.seed) + 1 + j);
        const std::string what = "line, velocity slice " + std::to_string(j + 1);
        slice.line = observe_series({epochs, curves[j], {}}, {epochs, s.line_snr}, seed, what);
        // The whole-line lag used the first R realisations, so slice j counts from (1+j)R; with R
        // 1000, slice 0 starts at 1000 and slice 2 at 3000.
        const std::size_t done = (1 + j) * lags.realisations;
        // A slice too faint or too short for a lag is told, not fatal: the others still stand.
        try {
            slice.lag = measure(c.observed.continuum, slice.line, lags,
                                derived_seed(lags.seed + 1 + j), progress, done, total);
        } catch (const std::invalid_argument& e) {
            // The message is kept in problem and lag stays empty.
            slice.problem = e.what();
        }
    }
    return slices;
}

}  // namespace

CampaignEpochs campaign_epochs(const CampaignSettings& s) {
    const EpochSettings& e = s.epochs;
    CampaignEpochs epochs;
    // A continuum given with errors is observed at its own times, so continuum epochs listed as
    // well are rejected.
    if (has_errors(s.continuum)) {
        if (e.continuum_epochs)
            fail(
                "campaign: a continuum given with errors is observed at its own times; it takes "
                "no continuum epochs");
        epochs.continuum = s.continuum.given->times;
    } else if (e.continuum_epochs) {
        epochs.continuum = listed_epochs(*e.continuum_epochs, "continuum epochs");
    } else {
        // Series not listed share the same cadence epochs, so both fail with the same message when
        // no end is set.
        epochs.continuum = cadence_epochs(e);
    }
    if (e.line_epochs) {
        epochs.line = listed_epochs(*e.line_epochs, "line epochs");
    } else {
        epochs.line = cadence_epochs(e);
    }
    return epochs;
}

void check_campaign(const CampaignSettings& s, const EchoModel& model) {
    if (s.continuum.given) {
        check_light_curve(*s.continuum.given, s.continuum.given_name);
    } else {
        // Drawing the walk at a single time puts its parameters through the draw; the result is
        // discarded.
        draw_damped_random_walk(std::vector<double>{0.0}, s.continuum.walk);
        const double step = s.continuum.walk_step;
        // A NaN step is allowed, meaning the delay step; any other value must be finite and
        // positive.
        if (!std::isnan(step) && !(std::isfinite(step) && step > 0.0))
            fail("continuum: the walk's step " + number_text(step) + " must be positive days");
    }
    const CampaignEpochs epochs = campaign_epochs(s);
    check_ratio(s.continuum_snr, "continuum");
    check_ratio(s.line_snr, "line");
    if (!s.lags) return;
    // Zero-flux curves at the campaign's times let the ICCF settings be checked against the
    // campaign's length before any run.
    LightCurve continuum{epochs.continuum, std::vector<double>(epochs.continuum.size()), {}};
    LightCurve line{epochs.line, std::vector<double>(epochs.line.size()), {}};
    check_iccf_settings(s.lags->iccf, continuum, line);
    if (s.lags->realisations > 10'000'000)
        fail("FR/RSS: the number of realisations, " + std::to_string(s.lags->realisations) +
             ", must be from 0 (no errors) to 10000000");
    // The echo has 2·velocity_half_bins velocity bins, e.g. 20 half bins allow up to 40 slices.
    const auto velocity_bins = static_cast<std::size_t>(2 * model.velocity_half_bins);
    if (s.lags->velocity_bins > velocity_bins)
        fail("campaign: " + std::to_string(s.lags->velocity_bins) +
             " velocity slices are more than the echo's " + std::to_string(velocity_bins) +
             " velocity bins");
}

std::size_t campaign_realisations(const CampaignSettings& s) {
    if (!s.lags) return 0;
    // Each slice counts here, empty or not; e.g. 1000 realisations and 4 slices give 5000.
    return s.lags->realisations * (1 + s.lags->velocity_bins);
}

EchoCampaign run_echo_campaign(const PhysicalEcho& echo, const CampaignSettings& s,
                               const CampaignProgress& progress) {
    const CampaignEpochs epochs = campaign_epochs(s);
    // The echo is checked for light before a walk is drawn, so an empty run fails first.
    const TransferFunction psi = transfer_function_of(echo);
    const LightCurve model = continuum_model(s.continuum, epochs, echo);
    const CampaignPlan plan{{epochs.continuum, s.continuum_snr}, {epochs.line, s.line_snr}, s.seed};
    EchoCampaign c;
    c.observed = observe_campaign(model, psi, plan);
    // A continuum given with its errors is the observation itself.
    if (has_errors(s.continuum)) c.observed.continuum = *s.continuum.given;
    c.psi_centroid = echo.delay.centroid_lag;
    c.psi_median = echo.delay.median_lag;
    if (!s.lags) return c;
    const std::size_t total = campaign_realisations(s);
    c.lag =
        measure(c.observed.continuum, c.observed.line, *s.lags, s.lags->seed, progress, 0, total);
    // Slices are built from the unobserved model, but their lags are measured against the observed
    // continuum.
    if (s.lags->velocity_bins > 0) c.slices = measure_slices(echo, model, c, s, progress, total);
    return c;
}

}  // namespace discsim
