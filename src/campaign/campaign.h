// A monitoring campaign: when the continuum and the line are observed (a regular cadence, a list,
// or a cadence broken by seasonal gaps), and what is observed then: the model fluxes with Gaussian
// noise at a chosen signal-to-noise ratio. Problems are thrown as std::invalid_argument with a
// message for the user.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "campaign/light_curve.h"
#include "campaign/reverberation.h"

namespace discsim {

// start, start + cadence, ... up to end (regular_grid's points). Throws unless start and end are
// finite, end >= start and the cadence is positive.
std::vector<double> regular_epochs(double start, double end, double cadence);

// A cadence observed in seasons: season s begins at start + s (season_length + gap_length), and
// within it epochs fall every cadence from its beginning while less than season_length after it
// and no later than end. Throws unless the numbers are finite, the cadence, season and gap
// lengths positive and end >= start.
std::vector<double> seasonal_epochs(double start, double end, double cadence, double season_length,
                                    double gap_length);

// The epochs as given, once checked: throws unless there is at least one, each finite and each
// later than the one before. `what` names them in the message.
std::vector<double> listed_epochs(std::span<const double> epochs, std::string_view what);

// How one series is observed.
struct SeriesPlan {
    std::vector<double> epochs;  // strictly increasing
    // The signal-to-noise ratio, > 0: every point of the series gets the error
    // mean(model flux at the epochs) / snr, one error for the whole series as a photometric
    // campaign has, so that a faint point is no more precise than a bright one; the mean must
    // be positive.
    double snr = 100.0;
};

struct CampaignPlan {
    SeriesPlan continuum, line;
    std::uint64_t seed = 1;  // the continuum's noise from RandomStream(seed), the line's from
                             // RandomStream(derived_seed(seed))
};

struct ObservedCampaign {
    LightCurve continuum, line;  // at their epochs, with the noise added and its error
};

// The model sampled at the epochs (straight lines between its points) with noise added: flux
// model + error · N(0, 1), the deviates from RandomStream(seed) in epoch order, the error as
// SeriesPlan says. Throws when an epoch lies outside the model's times; `what` names the series.
LightCurve observe_series(const LightCurve& model, const SeriesPlan& plan, std::uint64_t seed,
                          std::string_view what);

// The continuum observed at plan.continuum's epochs, and the line that the transfer function
// makes of it (line_light_curve) at plan.line's epochs. Throws when a line epoch falls where the
// line is undefined, naming the times where it is defined.
ObservedCampaign observe_campaign(const LightCurve& continuum_model, const TransferFunction& psi,
                                  const CampaignPlan& plan);

}  // namespace discsim
