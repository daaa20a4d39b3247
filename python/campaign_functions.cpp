#include "python/campaign_functions.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "campaign/damped_random_walk.h"
#include "campaign/iccf.h"
#include "campaign/iccf_errors.h"
#include "campaign/reverberation.h"
#include "python/campaign_arguments.h"
#include "python/released_progress.h"

namespace py = pybind11;

namespace discsim {

namespace {

// The delay bins' spacing from their centres, which must be evenly spaced and increasing.
double delay_step_of(const std::vector<double>& axis) {
    if (axis.size() < 2)
        throw py::value_error("delay_axis needs at least 2 bins, to give the delay step");
    const double step = (axis.back() - axis.front()) / static_cast<double>(axis.size() - 1);
    if (!std::isfinite(step) || !(step > 0.0))
        throw py::value_error("delay_axis must increase from its first bin to its last");
    for (std::size_t k = 0; k < axis.size(); ++k) {
        const double expected = axis.front() + static_cast<double>(k) * step;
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
    throw py::value_error("method must be 'auto', 'direct' or 'fft', got '" + name + "'");
}

IccfSettings iccf_settings(py::handle lag_min, py::handle lag_max, py::handle lag_step,
                           py::handle threshold) {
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
    const std::vector<double> t = doubles_from(times, "times");
    const DampedRandomWalk walk{number_from(tau, "tau"), number_from(sigma, "sigma"),
                                number_from(mean, "mean"), seed64_from(seed, "seed")};
    LightCurve curve;
    {
        py::gil_scoped_release release;
        curve = draw_damped_random_walk(t, walk);
    }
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
    TransferFunction tf{axis.front(), delay_step_of(axis), {}};
    // The weights Ψ_k Δτ; the library uses them divided by their sum S, and L is scaled back by
    // S so that Ψ keeps its own normalisation.
    double scale = 0.0;
    for (const double p : psi) {
        tf.weights.push_back(p * tf.delay_step);
        scale += tf.weights.back();
    }
    const ConvolutionPath path = path_from(method);
    std::vector<double> line;
    {
        py::gil_scoped_release release;
        line = line_light_curve(continuum, tf, t, path);
    }
    for (double& value : line)
        value *= scale;
    return to_numpy(line);
}

py::dict iccf(py::handle t1, py::handle f1, py::handle t2, py::handle f2, py::handle lag_min,
              py::handle lag_max, py::handle lag_step, py::handle threshold) {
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
    const FrRssSettings fr_rss{count_from(realisations, "realisations", 10'000'000),
                               seed64_from(seed, "seed"), random_subset, flux_randomisation};
    ReleasedProgress bar(progress, "FR/RSS", "realisation");
    FrRssResult result;
    try {
        py::gil_scoped_release release;
        result = iccf_errors(series1, series2, settings, fr_rss, std::ref(bar));
    } catch (const PythonInterrupt&) {
        throw py::error_already_set();
    }
    return errors_dict(result, fr_rss.realisations);
}

}  // namespace

void bind_light_curve_functions(py::module_& m) {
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
