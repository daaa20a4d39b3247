/*
 * Defines the Python functions drw, reverberate, iccf and iccf_errors, and the Echo.campaign
 * method. Each one converts every argument while it still holds the GIL, releases the GIL only
 * around the library call, which works on C++ values alone, and builds the numpy arrays and dicts
 * once the GIL is back. The longer runs report progress through ReleasedProgress; a
 * PythonInterrupt thrown out of the library is turned back into the Python error already pending.
 * The bind functions register all of these, with their docstrings, on a module; bind_echo_campaign
 * needs the Echo class to be registered on that module first.
 */
#include "python/campaign_functions.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "campaign/damped_random_walk.h"
#include "campaign/iccf.h"
#include "campaign/iccf_errors.h"
#include "campaign/reverberation.h"
#include "io/echo_campaign.h"
#include "python/campaign_arguments.h"
#include "python/python_echo.h"
#include "python/released_progress.h"

namespace py = pybind11;

namespace discsim {

namespace {

// The delay bins' spacing from their centres, which must be evenly spaced and increasing.
double delay_step_of(const std::vector<double>& axis) {
    // Fewer than two bins leave no spacing to measure, and the division below needs size() - 1 >=
    // 1.
    if (axis.size() < 2)
        throw py::value_error("delay_axis needs at least 2 bins, to give the delay step");
    // The step is taken from the end bins alone: {0, 2, 4} gives (4 - 0) / 2 = 2.
    const double step = (axis.back() - axis.front()) / static_cast<double>(axis.size() - 1);
    // The negated comparison also refuses a NaN step, which would pass a plain `step <= 0` test.
    if (!std::isfinite(step) || !(step > 0.0))
        throw py::value_error("delay_axis must increase from its first bin to its last");
    for (std::size_t k = 0; k < axis.size(); ++k) {
        const double expected = axis.front() + static_cast<double>(k) * step;
        // Each bin may miss its place on the grid by at most a millionth of a step. For {0, 2.5,
        // 4} the step is 2, so bin 2 is expected at 2 and lies 0.5 away, which is refused; a NaN
        // bin is refused as well, because the comparison is negated.
        if (!(std::abs(axis[k] - expected) <= 1e-6 * step))
            throw py::value_error("delay_axis must be evenly spaced: bin " + std::to_string(k + 1) +
                                  " lies at " + py::repr(py::float_(axis[k])).cast<std::string>() +
                                  ", not " + py::repr(py::float_(expected)).cast<std::string>());
    }
    return step;
}

ConvolutionPath path_from(const std::string& name) {
    if (name == "auto") return ConvolutionPath::automatic;
    if (name == "direct") return ConvolutionPath::direct;
    if (name == "fft") return ConvolutionPath::fft;
    // The names must match exactly, case included; "FFT" is refused.
    throw py::value_error("method must be 'auto', 'direct' or 'fft', got '" + name + "'");
}

IccfSettings iccf_settings(py::handle lag_min, py::handle lag_max, py::handle lag_step,
                           py::handle threshold) {
    // A braced list is evaluated from left to right, so when several settings are bad the error
    // names the first of them in this order.
    return {number_from(lag_min, "lag_min"), number_from(lag_max, "lag_max"),
            number_from(lag_step, "lag_step"), number_from(threshold, "threshold")};
}

py::dict iccf_dict(const IccfResult& r) {
    py::dict d;
    d["lags"] = to_numpy(r.lags);
    d["r"] = to_numpy(r.r);
    d["r_max"] = r.r_max;
    d["peak_lag"] = r.peak_lag;
    d["centroid_lag"] = r.centroid_lag;
    return d;
}

py::array_t<double> drw(py::handle times, py::handle tau, py::handle sigma, py::handle mean,
                        py::handle seed) {
    // Every handle is read here, before the release below, because reading Python objects needs
    // the GIL.
    const std::vector<double> t = doubles_from(times, "times");
    const DampedRandomWalk walk{number_from(tau, "tau"), number_from(sigma, "sigma"),
                                number_from(mean, "mean"), seed64_from(seed, "seed")};
    LightCurve curve;
    {
        // Only C++ values cross into the scope where the GIL is released; the guard takes the GIL
        // back at the closing brace, before to_numpy builds an array.
        py::gil_scoped_release release;
        curve = draw_damped_random_walk(t, walk);
    }
    // Only the fluxes are returned; the times are the caller's own.
    return to_numpy(curve.fluxes);
}

py::array_t<double> reverberate(py::handle times, py::handle continuum_times,
                                py::handle continuum_fluxes, py::handle delay_axis,
                                py::handle transfer_function, const std::string& method) {
    const std::vector<double> t = doubles_from(times, "times");
    const LightCurve continuum =
        light_curve_from(continuum_times, continuum_fluxes, py::none(), "continuum");
    const std::vector<double> axis = doubles_from(delay_axis, "delay_axis");
    const std::vector<double> psi = doubles_from(transfer_function, "transfer_function");
    if (psi.size() != axis.size())
        throw py::value_error("transfer_function has " + std::to_string(psi.size()) +
                              " values for the " + std::to_string(axis.size()) +
                              " bins of delay_axis");
    // The first bin's centre and the checked step go in here, and the weights are filled in below
    // in the bins' order.
    TransferFunction tf{axis.front(), delay_step_of(axis), {}};
    // The weights Ψ_k Δτ; the library uses them divided by their sum S, and L is scaled back by
    // S so that Ψ keeps its own normalisation.
    double scale = 0.0;
    // Each weight is Ψ_k times the step. For Ψ = {0.5, 0.5} and a step of 2 the weights are {1, 1}
    // and S = 2, so each value of the line is multiplied by 2 below.
    for (const double p : psi) {
        tf.weights.push_back(p * tf.delay_step);
        scale += tf.weights.back();
    }
    // The method is read before the release, since a bad name throws a Python exception.
    const ConvolutionPath path = path_from(method);
    std::vector<double> line;
    {
        py::gil_scoped_release release;
        line = line_light_curve(continuum, tf, t, path);
    }
    // A NaN time, one whose delays fall outside the continuum, stays NaN after the scaling.
    for (double& value : line)
        value *= scale;
    return to_numpy(line);
}

py::dict iccf(py::handle t1, py::handle f1, py::handle t2, py::handle f2, py::handle lag_min,
              py::handle lag_max, py::handle lag_step, py::handle threshold) {
    // The ICCF takes no errors, so None is passed and both curves have empty errors.
    const LightCurve series1 = light_curve_from(t1, f1, py::none(), "series 1");
    const LightCurve series2 = light_curve_from(t2, f2, py::none(), "series 2");
    const IccfSettings settings = iccf_settings(lag_min, lag_max, lag_step, threshold);
    IccfResult result;
    {
        py::gil_scoped_release release;
        result = cross_correlate(series1, series2, settings);
    }
    return iccf_dict(result);
}

py::dict errors_dict(const FrRssResult& r, std::size_t realisations) {
    py::dict d;
    d["centroid_median"] = r.centroid.median;
    d["centroid_low"] = r.centroid.lower;
    d["centroid_high"] = r.centroid.upper;
    d["peak_median"] = r.peak.median;
    d["peak_low"] = r.peak.lower;
    d["peak_high"] = r.peak.upper;
    d["centroids"] = to_numpy(r.centroids);
    d["peaks"] = to_numpy(r.peaks);
    d["failed"] = r.failed;
    d["realisations"] = realisations;
    return d;
}

py::dict errors_of_lags(py::handle t1, py::handle f1, py::handle e1, py::handle t2, py::handle f2,
                        py::handle e2, py::handle lag_min, py::handle lag_max, py::handle lag_step,
                        py::handle threshold, py::handle realisations, py::handle seed,
                        bool random_subset, bool flux_randomisation, py::handle progress) {
    const LightCurve series1 = light_curve_from(t1, f1, e1, "series 1");
    const LightCurve series2 = light_curve_from(t2, f2, e2, "series 2");
    const IccfSettings settings = iccf_settings(lag_min, lag_max, lag_step, threshold);
    // The count is held to at most 10,000,000 at this stage; any further limit on it belongs to
    // the library.
    const FrRssSettings fr_rss{count_from(realisations, "realisations", 10'000'000),
                               seed64_from(seed, "seed"), random_subset, flux_randomisation};
    // The bar is made while the GIL is still held, so that it can read the progress argument.
    ReleasedProgress bar(progress, "FR/RSS", "realisation");
    FrRssResult result;
    // The try encloses the release guard, so the guard has already taken the GIL back when the
    // handler runs; rethrowing error_already_set needs the GIL, and it carries the Python error
    // already pending, such as a KeyboardInterrupt.
    try {
        py::gil_scoped_release release;
        result = iccf_errors(series1, series2, settings, fr_rss, std::ref(bar));
    } catch (const PythonInterrupt&) {
        throw py::error_already_set();
    }
    // "realisations" is the count asked for; the ones that failed are reported apart, under
    // "failed".
    return errors_dict(result, fr_rss.realisations);
}

py::dict curve_dict(const LightCurve& c) {
    py::dict d;
    d["times"] = to_numpy(c.times);
    d["fluxes"] = to_numpy(c.fluxes);
    // A curve with no errors gives an empty array here, not None.
    d["errors"] = to_numpy(c.errors);
    return d;
}

// The lags of one measurement into d: the ICCF's, and the FR/RSS errors' when run.
void add_lags(py::dict& d, const MeasuredLag& lag, std::size_t realisations) {
    d["iccf"] = iccf_dict(lag.iccf);
    // The "errors" key is present only when FR/RSS was run for this measurement.
    if (lag.errors) d["errors"] = errors_dict(*lag.errors, realisations);
}

// The continuum's source from the keywords: the walk, or a light curve given as (times, fluxes)
// or (times, fluxes, errors).
ContinuumSource continuum_from(py::handle continuum, py::handle tau, py::handle sigma,
                               py::handle mean, py::handle seed, py::handle step) {
    ContinuumSource c;
    // A given continuum returns at once, so the walk keywords tau, sigma, mean, continuum_seed and
    // continuum_step are not read or checked at all.
    if (!continuum.is_none()) {
        const auto parts = py::cast<py::sequence>(continuum);
        if (parts.size() != 2 && parts.size() != 3)
            throw py::value_error("continuum must be (times, fluxes) or (times, fluxes, errors)");
        // The third item is wrapped in an object, so both branches of the conditional have the
        // same type.
        const py::object errors = parts.size() == 3 ? py::object(parts[2]) : py::object(py::none());
        c.given = light_curve_from(parts[0], parts[1], errors, "continuum");
        return c;
    }
    c.walk = {number_from(tau, "tau"), number_from(sigma, "sigma"), number_from(mean, "mean"),
              seed64_from(seed, "continuum_seed")};
    // Without continuum_step, walk_step is left as the settings' default.
    if (!step.is_none()) c.walk_step = number_from(step, "continuum_step");
    return c;
}

// Epochs at a cadence, or listed for either series.
EpochSettings epochs_from(const py::dict& k) {
    EpochSettings e;
    e.start = number_from(k["start"], "start");
    // Each optional keyword that is None leaves its field at the settings' default.
    if (!k["end"].is_none()) e.end = number_from(k["end"], "end");
    e.cadence = number_from(k["cadence"], "cadence");
    if (!k["season_length"].is_none())
        e.season_length = number_from(k["season_length"], "season_length");
    if (!k["gap_length"].is_none()) e.gap_length = number_from(k["gap_length"], "gap_length");
    if (!k["continuum_epochs"].is_none())
        e.continuum_epochs = doubles_from(k["continuum_epochs"], "continuum_epochs");
    if (!k["line_epochs"].is_none()) e.line_epochs = doubles_from(k["line_epochs"], "line_epochs");
    return e;
}

// The lags asked for: none unless lag_min, lag_max and lag_step are all given.
std::optional<LagSettings> lags_from(const py::dict& k) {
    // Any one of the three given asks for lags. Given lag_min alone, `any` is true and the check
    // below throws; given none of them, no lags are measured at all.
    const bool any = !k["lag_min"].is_none() || !k["lag_max"].is_none() || !k["lag_step"].is_none();
    if (!any) return std::nullopt;
    if (k["lag_min"].is_none() || k["lag_max"].is_none() || k["lag_step"].is_none())
        throw py::value_error("lag_min, lag_max and lag_step go together: give all three");
    LagSettings l;
    // The threshold always has a value, since the defaults in campaign_of give it 0.8.
    l.iccf = iccf_settings(k["lag_min"], k["lag_max"], k["lag_step"], k["threshold"]);
    l.realisations = count_from(k["realisations"], "realisations", 10'000'000);
    l.seed = seed64_from(k["lag_seed"], "lag_seed");
    // velocity_bins is held to 1,000,000 at this stage, and 0 asks for no slices.
    l.velocity_bins = count_from(k["velocity_bins"], "velocity_bins", 1'000'000);
    return l;
}

py::dict campaign_of(const PythonEcho& echo, const py::kwargs& given) {
    // Every keyword with its default, then the ones given: an unknown name is a TypeError.
    py::dict k;
    // The comma operator runs each assignment in turn; k gets every keyword that campaign accepts,
    // which also makes its key set the list of known names.
    k["start"] = 0.0, k["end"] = py::none(), k["cadence"] = 1.0;
    k["season_length"] = py::none(), k["gap_length"] = py::none();
    k["continuum_epochs"] = py::none(), k["line_epochs"] = py::none();
    k["continuum_snr"] = 100.0, k["line_snr"] = 100.0, k["seed"] = 2;
    k["tau"] = 100.0, k["sigma"] = 0.1, k["mean"] = 1.0, k["continuum_seed"] = 1;
    k["continuum_step"] = py::none(), k["continuum"] = py::none();
    k["lag_min"] = py::none(), k["lag_max"] = py::none(), k["lag_step"] = py::none();
    k["threshold"] = 0.8, k["realisations"] = 1000, k["lag_seed"] = 3, k["velocity_bins"] = 0;
    k["progress"] = py::none();
    for (const auto& [key, value] : given) {
        if (!k.contains(key))
            throw py::type_error("campaign() got an unexpected keyword argument '" +
                                 py::str(key).cast<std::string>() + "'");
        // Given values are stored as they come; their kinds are checked only when the settings are
        // read from k below.
        k[key] = value;
    }
    CampaignSettings s;
    s.continuum = continuum_from(k["continuum"], k["tau"], k["sigma"], k["mean"],
                                 k["continuum_seed"], k["continuum_step"]);
    s.epochs = epochs_from(k);
    s.continuum_snr = number_from(k["continuum_snr"], "continuum_snr");
    s.line_snr = number_from(k["line_snr"], "line_snr");
    s.seed = seed64_from(k["seed"], "seed");
    s.lags = lags_from(k);
    // The whole campaign is checked against the echo's model while the GIL is still held, so a bad
    // value is reported before any work starts.
    check_campaign(s, echo.model());

    ReleasedProgress bar(k["progress"], "FR/RSS", "realisation");
    EchoCampaign c;
    try {
        py::gil_scoped_release release;
        c = run_echo_campaign(echo.echo(), s, std::ref(bar));
    } catch (const PythonInterrupt&) {
        throw py::error_already_set();
    }
    py::dict d;
    d["continuum"] = curve_dict(c.observed.continuum);
    d["line"] = curve_dict(c.observed.line);
    d["transfer"] =
        py::dict(py::arg("centroid_lag") = c.psi_centroid, py::arg("median_lag") = c.psi_median);
    // Dereferencing s.lags depends on a measured lag meaning that lags were asked for; the same
    // holds for each slice below.
    if (c.lag) add_lags(d, *c.lag, s.lags->realisations);
    py::list slices;
    for (const VelocitySlice& v : c.slices) {
        py::dict slice;
        slice["velocity_low"] = v.low;
        slice["velocity_high"] = v.high;
        slice["transfer_centroid_lag"] = v.psi_centroid;
        slice["line"] = curve_dict(v.line);
        if (v.lag) add_lags(slice, *v.lag, s.lags->realisations);
        // An empty problem string means the slice's lag was measured, and it is given as None.
        slice["problem"] = v.problem.empty() ? py::object(py::none()) : py::str(v.problem);
        slices.append(slice);
    }
    // The slices key appears whenever lags were asked for, as an empty list when velocity_bins is
    // 0.
    if (s.lags) d["slices"] = slices;
    return d;
}

}  // namespace

void bind_light_curve_functions(py::module_& m) {
    // drw takes its arguments by position or by name; there are no defaults, so all five must be
    // given.
    m.def("drw", &drw, py::arg("times"), py::arg("tau"), py::arg("sigma"), py::arg("mean"),
          py::arg("seed"), R"doc(
drw(times, tau, sigma, mean, seed) -> numpy.ndarray

A damped random walk (an Ornstein-Uhlenbeck process, the usual model of a quasar's continuum)
at the given times (days, finite, strictly increasing, as unevenly spaced as you like), drawn
exactly by its transition law: the first flux from N(mean, sigma**2), then
x[i+1] = mean + (x[i] - mean) exp(-dt/tau) + sigma sqrt(1 - exp(-2 dt/tau)) N(0, 1).
tau is the damping time in days (> 0), sigma the long-term rms (>= 0; the structure function
tends to sqrt(2) sigma), seed a whole number 0 to 2**64 - 1 (the same seed gives the same walk
on every machine). Raises ValueError for bad times or parameters.)doc");

    // method is keyword-only, so it cannot be given by mistake as a sixth positional argument.
    m.def("reverberate", &reverberate, py::arg("times"), py::arg("continuum_times"),
          py::arg("continuum_fluxes"), py::arg("delay_axis"), py::arg("transfer_function"),
          py::kw_only(), py::arg("method") = "auto", R"doc(
reverberate(times, continuum_times, continuum_fluxes, delay_axis, transfer_function,
            *, method="auto") -> numpy.ndarray

The emission line's echo L(t) of a continuum C through a transfer function Psi(tau), at each of
`times` (days, any order):

    L(t) = sum_k w_k C~(t - tau_k),   w_k = Psi_k * dtau,

over the delay bins whose centres tau_k are `delay_axis` (days, evenly spaced by dtau, at least
2 bins; they may start below 0) with Psi_k = `transfer_function` (per day, >= 0, not all 0).

C~ is the continuum read by straight lines between its samples, in two steps: the continuum is
first resampled every dtau from its first time s0 (at g_n = s0 + n dtau, up to its last time),
by straight lines between its samples, and C~ is that resampled curve joined by straight lines.
When the continuum is sampled every dtau from s0 already (a walk drawn on such a grid), C~ is
exactly the straight line through its own samples. For an unevenly sampled continuum it differs
from the straight line through its samples by at most the curve's wiggle within one dtau; choose
dtau small against the continuum's sampling if that matters.

The sum is computed with the weights divided by S = sum_k w_k and then multiplied by S, which
equals the plain sum to rounding (for a Psi of unit integral, S = 1 to rounding).

A time gives NaN when some tau_k of non-zero weight would need the continuum outside the
resampled grid [s0, g_last]; g_last is the continuum's last time when it spans whole steps of
dtau, up to a step short of it otherwise. method picks the computation: "direct" (the sum),
"fft" (FFTW on the whole grid) or "auto" (the faster); they agree to rounding.
Raises ValueError for bad times, fluxes or weights, an uneven delay_axis, or a continuum
shorter than the delays of non-zero weight.)doc");
}

void bind_lag_functions(py::module_& m) {
    // Only threshold has a default, so the lag range must always be given.
    m.def("iccf", &iccf, py::arg("t1"), py::arg("f1"), py::arg("t2"), py::arg("f2"),
          py::arg("lag_min"), py::arg("lag_max"), py::arg("lag_step"), py::arg("threshold") = 0.8,
          R"doc(
iccf(t1, f1, t2, f2, lag_min, lag_max, lag_step, threshold=0.8) -> dict

The interpolated cross-correlation function of series 2 (t2, f2) against series 1 (t1, f1), at
the trial lags lag_min, lag_min + lag_step, ... up to lag_max (days). A positive lag means series
2 follows series 1 (the line follows the continuum). At each lag tau, r is the mean of two
Pearson coefficients: f1 against series 2 interpolated at t1 + tau, and f2 against series 1
interpolated at t2 - tau, each over the pairs that lie within the other's times; a side with
fewer than 3 pairs (or no spread) is left out, and r is NaN when both are.

Returns a dict: lags, r (arrays), r_max, peak_lag (the lag of r_max) and centroid_lag (the mean
of the lags weighted by r over the contiguous run around the peak where r >= threshold * r_max).
Times must be finite and strictly increasing; the lags within +- the campaign's length (the
days from the earliest to the latest time of either series). Raises ValueError otherwise, and
when no lag has 3 pairs or r_max <= 0.)doc");

    // realisations and seed can be given by position, but the two switches and progress after
    // kw_only must be given by name.
    m.def("iccf_errors", &errors_of_lags, py::arg("t1"), py::arg("f1"), py::arg("e1"),
          py::arg("t2"), py::arg("f2"), py::arg("e2"), py::arg("lag_min"), py::arg("lag_max"),
          py::arg("lag_step"), py::arg("threshold") = 0.8, py::arg("realisations") = 1000,
          py::arg("seed") = 0, py::kw_only(), py::arg("random_subset") = true,
          py::arg("flux_randomisation") = true, py::arg("progress") = py::none(), R"doc(
iccf_errors(t1, f1, e1, t2, f2, e2, lag_min, lag_max, lag_step, threshold=0.8,
            realisations=1000, seed=0, *, random_subset=True, flux_randomisation=True,
            progress=None) -> dict

The uncertainty of the ICCF lags by flux randomisation and random subset selection (FR/RSS).
Each realisation draws, for series 1 then series 2, as many epochs with replacement as the
series has and keeps each chosen epoch once (random_subset), then adds error * N(0, 1) to each
kept flux (flux_randomisation), then runs discsim.iccf with the same lags and threshold. The
realisations run one after another from one random stream of `seed`, so a seed repeats the
result exactly. A realisation whose ICCF fails is counted in `failed` and left out.

Returns a dict: centroid_median, centroid_low, centroid_high, peak_median, peak_low, peak_high
(the 50th, 15.87th and 84.13th percentiles, numpy's default interpolation), centroids and peaks
(each realisation that succeeded, in order), failed and realisations.
The GIL is released while it runs; Ctrl-C stops it. progress=True shows a tqdm bar on stderr
(None: only when stderr is a terminal). Raises ValueError for bad inputs (as iccf; errors must
be positive), a count of realisations outside 1 to 10,000,000, or when every realisation failed.)doc");
}

}  // namespace discsim

namespace discsim {

void bind_echo_campaign(py::module_& m) {
    // The Echo class must already be registered on this module; borrowing it from the module's
    // attribute lets campaign be added to that same class.
    auto echo = py::reinterpret_borrow<py::class_<PythonEcho>>(m.attr("Echo"));
    // campaign_of takes only self and keywords, so any positional argument is refused by pybind11
    // before it runs.
    echo.def("campaign", &campaign_of, R"doc(
campaign(*, end=None, start=0, cadence=1, season_length=None, gap_length=None,
         continuum_epochs=None, line_epochs=None, continuum_snr=100, line_snr=100, seed=2,
         tau=100, sigma=0.1, mean=1, continuum_seed=1, continuum_step=None, continuum=None,
         lag_min=None, lag_max=None, lag_step=None, threshold=0.8, realisations=1000,
         lag_seed=3, velocity_bins=0, progress=None) -> dict

A mock monitoring campaign of this disc's echo (its transfer function and velocity-delay map
after the steps run so far); times in days.

The continuum: a damped random walk (tau days, sigma, mean; drawn with continuum_seed every
continuum_step days, by default the echo's lag bin width, from the echo's longest lag before the
first epoch to after the last, so the walk is discsim.drw on that grid), or continuum=(times,
fluxes) for a model curve of your own, or continuum=(times, fluxes, errors) for an observed
continuum, taken as it stands (it takes no continuum epochs).
The line: discsim.reverberate of that continuum through Psi(tau).
The epochs: start, start + cadence, ... up to end; within seasons of season_length days
separated by gap_length days when both are given; or continuum_epochs and line_epochs listed,
each series its own. Each observed flux is the model's plus error * N(0, 1), the error one for the
series, its mean flux / snr; the noise comes from `seed` (the line's from a seed derived from it).
The lags, when lag_min, lag_max and lag_step are given: the ICCF of the line against the
continuum (as discsim.iccf, with threshold) and, unless realisations is 0, its FR/RSS errors
from lag_seed (as discsim.iccf_errors); velocity_bins > 0 splits the line's velocity range into
that many equal slices and measures each slice's line the same way.

Returns a dict: continuum and line ({times, fluxes, errors}); transfer ({centroid_lag,
median_lag}, Psi's own lags); with lags, iccf (as discsim.iccf returns), errors (as
discsim.iccf_errors returns) and slices (one dict per velocity slice: velocity_low,
velocity_high in km/s, transfer_centroid_lag, line, iccf, errors, and problem: why its lag could
not be measured, or None). The bias of a measured lag is one subtraction, e.g.
errors["centroid_median"] - transfer["centroid_lag"]. The GIL is released while it runs;
progress as for iccf_errors. Raises ValueError with the campaign's message for values it
cannot take, TypeError for an unknown keyword or a value of the wrong kind.)doc");
}

}  // namespace discsim
