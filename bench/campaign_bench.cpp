// The campaign library's costs: the echo by direct sums against the FFT (whose crossover sets
// the automatic choice in reverberation.cpp), and one mock campaign with its FR/RSS errors.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "campaign/campaign.h"
#include "campaign/damped_random_walk.h"
#include "campaign/iccf_errors.h"
#include "campaign/reverberation.h"

namespace {

using namespace discsim;

// A walk on a grid of `points` days and a flat Ψ of `bins` one-day bins; the line asked halfway
// between every two grid times where it is defined, as arbitrary times need it.
struct Echo {
    Echo(long points, long bins)
        : continuum(draw_damped_random_walk(
              regular_epochs(0.0, static_cast<double>(points - 1), 1.0), {100.0, 1.0, 10.0, 1})),
          psi{0.0, 1.0, std::vector<double>(static_cast<std::size_t>(bins), 1.0)},
          times(regular_epochs(static_cast<double>(bins) - 0.5, static_cast<double>(points) - 1.5,
                               1.0)) {}
    LightCurve continuum;
    TransferFunction psi;
    std::vector<double> times;
};

void echo(benchmark::State& state, ConvolutionPath path) {
    const Echo e(state.range(0), state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(line_light_curve(e.continuum, e.psi, e.times, path));
    // Direct: 2 multiply-adds per bin per time (the grid values either side of it). FFT: 3
    // transforms of about the full convolution's length.
    const double terms =
        2.0 * static_cast<double>(e.times.size()) * static_cast<double>(state.range(1));
    const double length = static_cast<double>(state.range(0) + state.range(1) - 1);
    state.counters["ns_per_direct_term"] =
        benchmark::Counter(terms * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_fft_nlogn"] = benchmark::Counter(
        3.0 * length * std::log2(length) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EchoDirect(benchmark::State& state) {
    echo(state, ConvolutionPath::direct);
}
void BM_EchoFft(benchmark::State& state) {
    echo(state, ConvolutionPath::fft);
}
void BM_EchoAutomatic(benchmark::State& state) {
    echo(state, ConvolutionPath::automatic);
}

void echo_sizes(benchmark::internal::Benchmark* b) {
    for (const long points : {1000L, 10000L, 100000L})
        for (const long bins : {4L, 16L, 32L, 64L, 128L, 512L})
            if (bins < points) b->Args({points, bins});
    b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_EchoDirect)->Apply(echo_sizes);
BENCHMARK(BM_EchoFft)->Apply(echo_sizes);
BENCHMARK(BM_EchoAutomatic)->Apply(echo_sizes);

// One campaign from scratch: a walk, its echo through a 5-15 day top-hat, 200 daily epochs of
// each at S/N 30, and the FR/RSS errors of the ICCF from -30 to 60 days by 0.5 with 1000
// realisations.
void BM_CampaignWithFrRss(benchmark::State& state) {
    const auto epochs = static_cast<double>(state.range(0));
    for (auto _ : state) {
        const LightCurve model =
            draw_damped_random_walk(regular_epochs(0.0, epochs + 60.0, 0.5), {80.0, 1.0, 10.0, 7});
        CampaignPlan plan;
        plan.continuum = {regular_epochs(40.0, 40.0 + epochs - 1.0, 1.0), 30.0};
        plan.line = plan.continuum;
        const ObservedCampaign c =
            observe_campaign(model, {5.25, 0.5, std::vector<double>(20, 1.0)}, plan);
        benchmark::DoNotOptimize(
            iccf_errors(c.continuum, c.line, {-30.0, 60.0, 0.5, 0.8}, {1000, 1, true, true}));
    }
}
BENCHMARK(BM_CampaignWithFrRss)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
