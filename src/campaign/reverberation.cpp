#include "campaign/reverberation.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "campaign/fft_convolution.h"
#include "campaign/linear_interpolation.h"
#include "campaign/number_text.h"
#include "campaign/regular_grid.h"

namespace discsim {
namespace {

[[noreturn]] void fail(const std::string& problem) {
    throw std::invalid_argument(problem);
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The delay bins of non-zero weight in every column together, and each column's own.
struct Support {
    std::size_t low = 0, high = 0;  // first and last bin of non-zero weight
    bool any = false;
};

// The weights column by column (velocity bin by velocity bin), scaled so that all sum to 1.
struct Columns {
    double first_delay = 0.0, delay_step = 1.0;
    std::size_t delays = 0;
    std::vector<std::vector<double>> weights;  // weights[j][k]
    std::vector<Support> support;              // of each column
    Support all;                               // of them all
};

Columns columns_of(double first_delay, double delay_step, std::span<const double> weights,
                   std::size_t velocity_bins, const std::string& what) {
    if (!std::isfinite(first_delay))
        fail(what + ": the first delay " + number_text(first_delay) + " must be finite");
    if (!std::isfinite(delay_step) || !(delay_step > 0.0))
        fail(what + ": the delay step " + number_text(delay_step) + " must be positive");
    if (velocity_bins == 0) fail(what + ": there must be at least one velocity bin");
    if (weights.empty()) fail(what + ": there are no weights");
    if (weights.size() % velocity_bins != 0)
        fail(what + ": " + std::to_string(weights.size()) + " weights do not fill whole rows of " +
             std::to_string(velocity_bins) + " velocity bins");
    double total = 0.0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (!std::isfinite(weights[i]) || weights[i] < 0.0)
            fail(what + ": weight " + std::to_string(i + 1) + " is " + number_text(weights[i]) +
                 " (weights must be zero or positive)");
        total += weights[i];
    }
    if (!(total > 0.0) || !std::isfinite(total))
        fail(what + ": the weights sum to " + number_text(total) +
             "; they must have a positive, finite sum");

    Columns c;
    c.first_delay = first_delay;
    c.delay_step = delay_step;
    c.delays = weights.size() / velocity_bins;
    c.weights.assign(velocity_bins, std::vector<double>(c.delays));
    c.support.resize(velocity_bins);
    for (std::size_t k = 0; k < c.delays; ++k) {
        for (std::size_t j = 0; j < velocity_bins; ++j) {
            const double w = weights[k * velocity_bins + j] / total;
            c.weights[j][k] = w;
            if (w == 0.0) continue;
            for (Support* s : {&c.support[j], &c.all}) {
                if (!s->any) s->low = k;
                s->high = k;
                s->any = true;
            }
        }
    }
    return c;
}

// The continuum on the delay grid g_n = s_0 + n Δτ.
struct GridContinuum {
    double start = 0.0, step = 1.0;
    std::vector<double> flux;
};

GridContinuum resampled(const LightCurve& continuum, double step) {
    check_light_curve(continuum, "continuum");
    GridContinuum g;
    g.start = continuum.times.front();
    g.step = step;
    const std::size_t n = regular_grid_count(g.start, continuum.times.back(), step,
                                             "continuum resampled at the delay step", "delay step");
    g.flux.resize(n);
    IncreasingInterpolator interpolator(continuum.times, continuum.fluxes);
    for (std::size_t i = 0; i < n; ++i)
        g.flux[i] = interpolator.at(grid_point(g.start, step, i));
    return g;
}

void check_span(const GridContinuum& g, const Columns& c) {
    if (c.all.high - c.all.low < g.flux.size()) return;
    fail("continuum: it covers " + number_text(static_cast<double>(g.flux.size() - 1) * g.step) +
         " days on the delay grid, less than the " +
         number_text(static_cast<double>(c.all.high - c.all.low) * g.step) +
         " days between the first and last delays of non-zero weight, so the line is nowhere "
         "defined");
}

// Where t lies on the output grid u_m = s_0 + τ_0 + m Δτ of a column with support s: between
// u_m and u_{m+1}, the fraction f past u_m; not valid where the line is undefined.
struct GridPosition {
    bool valid = false;
    std::size_t m = 0;
    double f = 0.0;
};

GridPosition position_of(double t, const GridContinuum& g, const Columns& c, const Support& s) {
    double p = (t - g.start - c.first_delay) / g.step;
    const double nearest = std::nearbyint(p);
    if (std::abs(p - nearest) <= 1e-9) p = nearest;
    const double last = static_cast<double>(g.flux.size() - 1 + s.low);
    if (!(p >= static_cast<double>(s.high) && p <= last)) return {};
    const double m = std::floor(p);
    return {true, static_cast<std::size_t>(m), p - m};
}

// L at each time from the grid values L_m that grid_value(m) gives.
template <class GridValue>
std::vector<double> at_times(std::span<const double> times, const GridContinuum& g,
                             const Columns& c, const Support& s, GridValue grid_value) {
    std::vector<double> out(times.size(), s.any ? nan : 0.0);
    if (!s.any) return out;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const GridPosition at = position_of(times[i], g, c, s);
        if (!at.valid) continue;
        out[i] = at.f == 0.0 ? grid_value(at.m)
                             : (1.0 - at.f) * grid_value(at.m) + at.f * grid_value(at.m + 1);
    }
    return out;
}

// L_m = Σ_k w_k C̃(g_{m-k}) over the column's support, summed in delay order.
std::vector<double> direct_column(std::span<const double> times, const GridContinuum& g,
                                  const Columns& c, std::size_t j) {
    const Support& s = c.support[j];
    const std::vector<double>& w = c.weights[j];
    return at_times(times, g, c, s, [&](std::size_t m) {
        double sum = 0.0;
        for (std::size_t k = s.low; k <= s.high; ++k)
            sum += w[k] * g.flux[m - k];
        return sum;
    });
}

std::vector<std::vector<double>> fft_columns(std::span<const double> times, const GridContinuum& g,
                                             const Columns& c) {
    // One window of delays, the map's whole support, for every column: each column's valid L_m
    // are then whole sums within the full linear convolution.
    const std::size_t window = c.all.high - c.all.low + 1;
    FftConvolver convolver(g.flux, window);
    std::vector<double> kernel(window), convolved(convolver.output_length());
    std::vector<std::vector<double>> curves;
    curves.reserve(c.weights.size());
    for (std::size_t j = 0; j < c.weights.size(); ++j) {
        const Support& s = c.support[j];
        if (s.any) {
            for (std::size_t i = 0; i < window; ++i)
                kernel[i] = c.weights[j][c.all.low + i];
            convolver.convolve(kernel, convolved);
        }
        // convolved[q] = Σ_i kernel[i] C̃(g_{q-i}) = L_{q + low}.
        curves.push_back(
            at_times(times, g, c, s, [&](std::size_t m) { return convolved[m - c.all.low]; }));
    }
    return curves;
}

// The cost of each path beyond the work they share (checks, resampling, reading off the times),
// fitted to discsim_campaign_bench's BM_EchoDirect and BM_EchoFft on the 2-core development
// machine: a direct multiply-add about 0.5 ns; a real transform of length P about
// 0.25 ns · P log2 P, after some 60 µs of planning and allocation. With the line asked once a
// grid step (T ≈ N), the FFT is measured to overtake the direct sums at about 50 delay bins on a
// 1000-point grid, 16 on 10^4 points and 13 on 10^5, where this model puts the crossover too.
constexpr double direct_ns_per_term = 0.5;
constexpr double fft_ns_per_point_log = 0.25;
constexpr double fft_fixed_ns = 60'000.0;

bool fft_is_faster(std::size_t time_count, const GridContinuum& g, const Columns& c) {
    double direct_terms = 0.0;
    for (const Support& s : c.support)
        if (s.any) direct_terms += 2.0 * static_cast<double>(s.high - s.low + 1);
    direct_terms *= static_cast<double>(time_count);
    const auto length =
        static_cast<double>(fast_fft_length(g.flux.size() + (c.all.high - c.all.low)));
    // The continuum's transform, then each column's forward and backward.
    const double transforms = 1.0 + 2.0 * static_cast<double>(c.weights.size());
    return fft_fixed_ns + transforms * fft_ns_per_point_log * length * std::log2(length) <
           direct_ns_per_term * direct_terms;
}

void check_times_finite(std::span<const double> times) {
    for (std::size_t i = 0; i < times.size(); ++i)
        if (!std::isfinite(times[i]))
            fail("line times: time " + std::to_string(i + 1) + " is " + number_text(times[i]));
}

std::vector<std::vector<double>> echo(const LightCurve& continuum, const Columns& c,
                                      std::span<const double> times, ConvolutionPath path) {
    check_times_finite(times);
    const GridContinuum g = resampled(continuum, c.delay_step);
    check_span(g, c);
    if (path == ConvolutionPath::automatic)
        path = fft_is_faster(times.size(), g, c) ? ConvolutionPath::fft : ConvolutionPath::direct;
    if (path == ConvolutionPath::fft) return fft_columns(times, g, c);
    std::vector<std::vector<double>> curves;
    for (std::size_t j = 0; j < c.weights.size(); ++j)
        curves.push_back(direct_column(times, g, c, j));
    return curves;
}

Columns columns_of(const TransferFunction& psi) {
    return columns_of(psi.first_delay, psi.delay_step, psi.weights, 1, "transfer function");
}

}  // namespace

TimeRange line_time_range(const LightCurve& continuum, const TransferFunction& psi) {
    const Columns c = columns_of(psi);
    const GridContinuum g = resampled(continuum, c.delay_step);
    check_span(g, c);
    const double u0 = g.start + c.first_delay;
    return {u0 + static_cast<double>(c.all.high) * g.step,
            u0 + static_cast<double>(g.flux.size() - 1 + c.all.low) * g.step};
}

std::vector<double> line_light_curve(const LightCurve& continuum, const TransferFunction& psi,
                                     std::span<const double> times, ConvolutionPath path) {
    return echo(continuum, columns_of(psi), times, path).front();
}

std::vector<std::vector<double>> velocity_resolved_light_curves(const LightCurve& continuum,
                                                                const VelocityDelayMap& map,
                                                                std::span<const double> times,
                                                                ConvolutionPath path) {
    return echo(continuum,
                columns_of(map.first_delay, map.delay_step, map.weights, map.velocity_bins,
                           "velocity-delay map"),
                times, path);
}

}  // namespace discsim
