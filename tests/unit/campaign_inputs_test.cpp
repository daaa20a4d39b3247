// Every function of the campaign library refuses bad input with a message the user can act on.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "campaign/campaign.h"
#include "campaign/damped_random_walk.h"
#include "campaign/iccf.h"
#include "campaign/iccf_errors.h"
#include "campaign/reverberation.h"

namespace discsim {
namespace {

// Quiet NaN fed in as a flux, a lag bound or an asked time; the messages print it as "nan".
const double nan = std::numeric_limits<double>::quiet_NaN();

// Fields go in the order times, fluxes, errors; errors default to empty, which is what the cases
// needing flux errors rely on to be refused.
LightCurve curve(std::vector<double> t, std::vector<double> f, std::vector<double> e = {}) {
    return {std::move(t), std::move(f), std::move(e)};
}

// Ten daily points with a bump, errors 0.1.
LightCurve good() {
    // Times 0 to 9 give a campaign 9 days long, the length the lag-range, delay-range and
    // delay-step messages quote; its positive errors let it pass every check, so each case's
    // message blames the other argument.
    return curve({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 4, 3, 5, 6, 4, 3, 2, 2},
                 std::vector<double>(10, 0.1));
}

// Smallest lag -3, largest 3, step 0.5, centroid threshold 0.8, the order the lag-setting cases
// below vary one at a time.
const IccfSettings lags{-3.0, 3.0, 0.5, 0.8};
// First delay 1, delay step 1 and weights 1 and 2, so the echo reaches over delays 1 and 2.
const TransferFunction psi{1.0, 1.0, {1.0, 2.0}};

// Each case pairs a label, a call that must throw std::invalid_argument and the exact text it must
// carry.
struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
};

TEST(CampaignInputs, BadInputIsRefusedWithItsReason) {
    const Case cases[] = {
        // Light curves, as every function checks them.
        {"unsorted times",
         [] {
             // Points are numbered from 1 and each series by its position among the arguments, so
             // the third point of the first curve is reported.
             cross_correlate(curve({0, 2, 1}, {1, 2, 3}), good(), lags);
         },
         "series 1: point 3: the time 1 comes before point 2's 2 (times must be sorted in "
         "increasing order)"},
        {"a repeated time",
         [] {
             cross_correlate(good(), curve({0, 1, 1}, {1, 2, 3}), lags);
         },
         "series 2: point 3: the time 1 repeats point 2's (each time may appear once)"},
        {"a NaN flux",
         [] {
             line_light_curve(curve({0, 1, 2}, {1, nan, 3}), psi, {});
         },
         "continuum: point 2: the flux is nan"},
        {"a zero error",
         [] {
             iccf_errors(curve({0, 1, 2}, {1, 2, 3}, {0.1, 0.0, 0.1}), good(), lags, {});
         },
         "series 1: point 2: the flux error is 0 (errors must be positive)"},
        {"no errors for FR/RSS",
         [] {
             // good() as series 1 has errors, so only the second curve, built without any, is
             // blamed.
             iccf_errors(good(), curve({0, 1}, {1, 2}), lags, {});
         },
         "series 2: the light curve has no flux errors, and they are needed here"},
        {"fluxes short of times",
         [] {
             // Three times against two fluxes; the sizes are checked before any point is read.
             cross_correlate(curve({0, 1, 2}, {1, 2}), good(), lags);
         },
         "series 1: the light curve has 3 times but 2 fluxes"},
        {"no points", [] { cross_correlate(good(), curve({}, {}), lags); },
         "series 2: the light curve has no points"},
        // The ICCF's settings.
        {"too few overlapping points",
         [] {
             // The curves sit 7 days apart, farther than the largest trial lag of 3.
             cross_correlate(curve({0, 1, 2}, {1, 2, 1}), curve({7, 8, 9}, {1, 2, 1}), lags);
         },
         "ICCF: the two series share fewer than 3 overlapping points at every trial lag from -3 "
         "to 3"},
        {"no positive correlation",
         [] {
             // A rising curve against a falling one correlates at r = -1; with lags -0.5, 0 and
             // 0.5 no trial finds a positive r.
             cross_correlate(curve({0, 1, 2, 3}, {1, 2, 3, 4}), curve({0, 1, 2, 3}, {4, 3, 2, 1}),
                             {-0.5, 0.5, 0.5, 0.8});
         },
         "ICCF: the series are nowhere positively correlated (the largest r is -1), so there is "
         "no peak to measure a lag from"},
        {"lags beyond the campaign",
         [] {
             // -20 lies further from zero than the 9 days good() spans.
             cross_correlate(good(), good(), {-20.0, 5.0, 0.5, 0.8});
         },
         "ICCF: the lag range -20 to 5 reaches beyond the campaign's length of 9 days"},
        {"zero lag step",
         [] {
             cross_correlate(good(), good(), {-3.0, 3.0, 0.0, 0.8});
         },
         "ICCF: the lag step 0 must be positive"},
        {"negative lag step",
         [] {
             cross_correlate(good(), good(), {-3.0, 3.0, -1.0, 0.8});
         },
         "ICCF: the lag step -1 must be positive"},
        {"an empty lag range",
         [] {
             // Equal ends give an empty range, refused like a reversed one.
             cross_correlate(good(), good(), {2.0, 2.0, 0.5, 0.8});
         },
         "ICCF: the largest lag 2 must exceed the smallest 2"},
        {"a NaN lag",
         [] {
             cross_correlate(good(), good(), {nan, 2.0, 0.5, 0.8});
         },
         "ICCF: the lag range nan to 2 must be finite"},
        {"threshold zero",
         [] {
             // The threshold must lie in the half-open range above 0 up to 1, so both 0 and 1.5
             // are refused.
             cross_correlate(good(), good(), {-3.0, 3.0, 0.5, 0.0});
         },
         "ICCF: the centroid threshold 0 must lie above 0 and at most 1"},
        {"threshold above one",
         [] {
             cross_correlate(good(), good(), {-3.0, 3.0, 0.5, 1.5});
         },
         "ICCF: the centroid threshold 1.5 must lie above 0 and at most 1"},
        {"a billion lags",
         [] {
             // 6 days at a step of 1e-9 is about 6e9 trial lags, above the limit of 1000000.
             cross_correlate(good(), good(), {-3.0, 3.0, 1e-9, 0.8});
         },
         "ICCF: a lag step of 1e-09 from -3 to 3 makes more than 1000000 trial lags"},
        {"no realisations",
         [] {
             // The first setting is the number of realisations, allowed from 1 to 10000000.
             iccf_errors(good(), good(), lags, {0, 1, true, true});
         },
         "FR/RSS: the number of realisations, 0, must be from 1 to 10000000"},
        // The echo.
        {"a zero delay step",
         [] {
             // The second field of a transfer function is the delay step, as this case and the
             // message show.
             line_light_curve(good(), {1.0, 0.0, {1.0}}, {});
         },
         "transfer function: the delay step 0 must be positive"},
        {"a negative weight",
         [] {
             // Weights are numbered from 1, so -0.5 is weight 2.
             line_light_curve(good(), {1.0, 1.0, {1.0, -0.5}}, {});
         },
         "transfer function: weight 2 is -0.5 (weights must be zero or positive)"},
        {"all weights zero",
         [] {
             line_light_curve(good(), {1.0, 1.0, {0.0, 0.0}}, {});
         },
         "transfer function: the weights sum to 0; they must have a positive, finite sum"},
        {"no weights",
         [] {
             line_light_curve(good(), {1.0, 1.0, {}}, {});
         },
         "transfer function: there are no weights"},
        {"delays longer than the continuum",
         [] {
             // Delay 0, step 1, with non-zero weights at the first and eleventh places: the delays
             // span 10 days, longer than the 9 of good(), so no line time has every delayed
             // continuum point.
             line_time_range(good(), {0.0, 1.0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}});
         },
         "continuum: it covers 9 days on the delay grid, less than the 10 days between the first "
         "and last delays of non-zero weight, so the line is nowhere defined"},
        {"a NaN time asked",
         [] {
             // The time is numbered from 1 within the asked times.
             line_light_curve(good(), psi, std::vector<double>{1.0, nan});
         },
         "line times: time 2 is nan"},
        {"a map of broken rows",
         [] {
             // The third field is the count of velocity bins; 4 weights are not a multiple of 3.
             velocity_resolved_light_curves(good(), {0.0, 1.0, 3, {1, 1, 1, 1}}, {});
         },
         "velocity-delay map: 4 weights do not fill whole rows of 3 velocity bins"},
        {"a map without velocity bins",
         [] {
             velocity_resolved_light_curves(good(), {0.0, 1.0, 0, {1}}, {});
         },
         "velocity-delay map: there must be at least one velocity bin"},
        {"a delay step far too fine",
         [] {
             // 9 days at a step of 1e-8 would need 9e8 resampled points, above the limit of 1e8.
             line_light_curve(good(), {0.0, 1e-8, {1.0}}, {});
         },
         "continuum resampled at the delay step: a delay step of 1e-08 over 9 days makes more than "
         "100000000 points"},
        // The walk.
        {"a zero damping time",
         [] {
             // The first two walk settings are the damping time and sigma; sigma may be 0 but the
             // damping time may not.
             draw_damped_random_walk(std::vector<double>{0, 1}, {0.0, 1.0, 0.0, 1});
         },
         "damped random walk: the damping time 0 must be positive"},
        {"a negative sigma",
         [] {
             draw_damped_random_walk(std::vector<double>{0, 1}, {10.0, -1.0, 0.0, 1});
         },
         "damped random walk: sigma -1 must be zero or positive"},
        {"unsorted walk times",
         [] {
             draw_damped_random_walk(std::vector<double>{0, 2, 1}, {10.0, 1.0, 0.0, 1});
         },
         "damped random walk times: point 3: the time 1 comes before point 2's 2 (times must be "
         "sorted in increasing order)"},
        {"no walk times",
         [] {
             draw_damped_random_walk({}, {10.0, 1.0, 0.0, 1});
         },
         "damped random walk: no times to draw it at"},
        // The campaign.
        {"a zero cadence", [] { regular_epochs(0.0, 10.0, 0.0); },
         "regular epochs: the cadence 0 must be positive"},
        {"an end before the start", [] { regular_epochs(10.0, 0.0, 1.0); },
         "regular epochs: the end 0 comes before the start 10"},
        {"a negative seasonal cadence", [] { seasonal_epochs(0.0, 100.0, -2.0, 10.0, 10.0); },
         "seasonal epochs: the cadence -2 must be positive"},
        {"a zero season", [] { seasonal_epochs(0.0, 100.0, 1.0, 0.0, 10.0); },
         "seasonal epochs: the season length 0 must be positive"},
        {"a negative gap", [] { seasonal_epochs(0.0, 100.0, 1.0, 10.0, -1.0); },
         "seasonal epochs: the gap length -1 must be positive"},
        {"no listed epochs", [] { listed_epochs({}, "line epochs"); },
         "line epochs: there are no epochs"},
        {"repeated listed epochs",
         [] {
             listed_epochs(std::vector<double>{1, 2, 2}, "line epochs");
         },
         "line epochs: point 3: the time 2 repeats point 2's (each time may appear once)"},
        {"a zero S/N",
         [] {
             // The plan is the epochs and the S/N; the seed and the label used in the message
             // follow it.
             observe_series(good(), {{1.0, 2.0}, 0.0}, 1, "continuum");
         },
         "continuum: the S/N 0 must be positive"},
        {"an epoch outside the model",
         [] {
             // 9.5 lies past good()'s last time of 9, and epochs are numbered from 1.
             observe_series(good(), {{1.0, 9.5}, 10.0}, 1, "continuum");
         },
         "continuum: epoch 2 (t = 9.5) lies outside the model's times, 0 to 9"},
        {"a model whose mean flux is not positive",
         [] {
             // At epochs 0 and 1 the model's fluxes are 1 and -3, whose mean is -1.
             observe_series(curve({0, 1, 2}, {1, -3, 1}), {{0.0, 1.0}, 10.0}, 1, "continuum");
         },
         "continuum: the S/N sets the error from the mean flux, and the model's mean flux at the "
         "epochs is -1, not positive"},
        {"a line epoch before the echo begins",
         [] {
             // With delays 1 and 2 over a continuum from 0 to 9, the line is defined from 0 + 2 to
             // 9 + 1, that is 2 to 10; line epoch 1.5, the first, falls before 2.
             CampaignPlan plan;
             plan.continuum = {{0.0, 5.0}, 10.0};
             plan.line = {{1.5, 4.0}, 10.0};
             observe_campaign(good(), psi, plan);
         },
         "line: epoch 1 (t = 1.5) falls where the continuum does not reach back over every delay; "
         "the line is defined from 2 to 10"},
    };
    // An accepted call records a failure; an exception of another type passes this catch and fails
    // the test as an error.
    for (const Case& c : cases) {
        // Tags each failure with the case's label.
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            // The message must match exactly, so any change to a message's wording needs the same
            // change here.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace discsim
