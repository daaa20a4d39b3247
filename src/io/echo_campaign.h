// A mock monitoring campaign of an echo run: a continuum (a damped random walk, or a light curve
// given), the line it makes through the run's transfer function, both observed at a campaign's
// epochs with noise, and the lags the ICCF and its FR/RSS errors measure from them beside the
// transfer function's own. For every front end alike: the command line, Python, grids of runs.
// Problems are thrown as std::invalid_argument with a message for the user.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "campaign/campaign.h"
#include "campaign/damped_random_walk.h"
#include "campaign/iccf.h"
#include "campaign/iccf_errors.h"
#include "campaign/light_curve.h"
#include "model/physical_echo.h"

namespace discsim {

// Where the continuum comes from.
struct ContinuumSource {
    // A damped random walk (days, fluxes in any unit), drawn every walk_step days (NaN: the
    // echo's delay step) from before the first epoch by the echo's longest delay to after the
    // last, so that it lies on the echo's delay grid.
    DampedRandomWalk walk{100.0, 0.1, 1.0, 1};
    double walk_step = NAN;
    // Or a light curve given. With errors it is the observed continuum as it stands (its epochs
    // and signal-to-noise ratio are not asked for); without, it is a model, observed like the walk.
    std::optional<LightCurve> given;
    std::string given_name = "continuum";  // for messages: its file, say
};

// When each series is observed: explicit lists, else start + k cadence up to end, in seasons
// when season_length and gap_length are given.
struct EpochSettings {
    double start = 0.0, end = NAN, cadence = 1.0;
    double season_length = NAN, gap_length = NAN;  // both or neither
    std::optional<std::vector<double>> continuum_epochs, line_epochs;
};

// The lags to measure: the ICCF of the line against the continuum, and FR/RSS errors when
// realisations > 0; velocity_bins > 0 measures a lag for each of that many equal slices of the
// line's velocity range as well.
struct LagSettings {
    IccfSettings iccf;
    std::size_t realisations = 1000;
    std::uint64_t seed = 3;
    std::size_t velocity_bins = 0;
};

struct CampaignSettings {
    ContinuumSource continuum;
    EpochSettings epochs;
    double continuum_snr = 100.0, line_snr = 100.0;
    std::uint64_t seed = 2;           // the observations' noise (the line's from a derived seed)
    std::optional<LagSettings> lags;  // none: only the light curves
};

// The epochs of both series as the settings give them; checked.
struct CampaignEpochs {
    std::vector<double> continuum, line;
};
CampaignEpochs campaign_epochs(const CampaignSettings& settings);

// Every check that needs no run: the epochs, the signal-to-noise ratios, the walk, the lag
// settings against the campaign's length, the velocity bins against the echo's velocity grid
// (velocity_bins at most its bins). Throws std::invalid_argument naming the problem.
void check_campaign(const CampaignSettings& settings, const EchoModel& model);

// One lag measured: the ICCF and, when asked for, its FR/RSS distribution.
struct MeasuredLag {
    IccfResult iccf;
    std::optional<FrRssResult> errors;
};

// One slice of the line's velocities with its echo, light curve and lag.
struct VelocitySlice {
    double low = 0.0, high = 0.0;    // km/s: its share of the line's velocity range
    double psi_centroid = NAN;       // days: Ψ's centroid over its velocity bins
    LightCurve line;                 // observed, at the line's epochs
    std::optional<MeasuredLag> lag;  // none when it holds no light or its ICCF failed
    std::string problem;             // why its ICCF failed
};

struct EchoCampaign {
    ObservedCampaign observed;
    double psi_centroid = NAN, psi_median = NAN;  // days: the transfer function's own lags
    std::optional<MeasuredLag> lag;
    std::vector<VelocitySlice> slices;
};

// Called as progress(done, total) after each FR/RSS realisation of every lag measured; may throw
// to stop the work.
using CampaignProgress = FrRssProgress;

// The FR/RSS realisations the campaign will run: each lag's realisations, times the whole line
// and each velocity slice.
std::size_t campaign_realisations(const CampaignSettings& settings);

// Runs the campaign on the echo of a run (its transfer function and velocity-delay map).
EchoCampaign run_echo_campaign(const PhysicalEcho& echo, const CampaignSettings& settings,
                               const CampaignProgress& progress = {});

}  // namespace discsim
