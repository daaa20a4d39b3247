/*
 * Times the plain and the fast step against each other on two runs started alike, taking turns
 * round by round so that a change in the machine's load falls on both, and checks after every
 * round that the two runs still agree. compare_steps collects one rate per path per round and
 * reports their medians. processor_name and print_comparison turn the result into the printed
 * report.
 */
#include "discsim-headless/step_comparison.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <vector>

#include "render/disc_run.h"
#include "render/run_comparison.h"

namespace discsim {

namespace {

using Clock = std::chrono::steady_clock;

// Sorts a copy; an even count averages the middle two, so rates {3, 1, 4, 2} give 0.5 * (2 + 3) =
// 2.5. compare_steps always records at least one round before calling this.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

StepComparison compare_steps(const DiscParameters& params, std::optional<std::uint32_t> seed,
                             double seconds, const std::optional<ObservationParameters>& observer,
                             InstructionSet path) {
    // Without a given seed this run takes its seed from the clock, and plain.seed() passes that
    // seed on to the fast run.
    DiscRun plain(params, seed, observer);
    // The fast run takes the plain run's seed, so that one clock reading seeds both alike.
    DiscRun fast(params, plain.seed(), observer);
    fast.use(path);

    StepComparison c;
    c.observed = observer.has_value();
    c.fast_path = fast.path();
    c.steps_per_round = 100;
    constexpr int warm_up_steps = 10;
    constexpr int max_rounds = 1000;
    std::vector<double> plain_rates;
    std::vector<double> fast_rates;
    plain_rates.reserve(max_rounds);
    fast_rates.reserve(max_rounds);
    c.identical = true;
    // The deadline is fixed once, before the first round, so the time spent comparing states
    // counts against it too.
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(seconds));
    // At least 10 and at most 1000 rounds: with seconds = 0 the loop still runs 10 rounds unless
    // the runs part earlier.
    while (c.rounds < max_rounds && (c.rounds < 10 || Clock::now() < end)) {
        // Each path's first steps after the other's run find the caches full of the other's
        // arrays; they are run but not timed, as a run on one path never sees that.
        for (int i = 0; i < warm_up_steps; ++i)
            plain.step_plain();
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < c.steps_per_round; ++i)
            plain.step_plain();
        const Clock::time_point t1 = Clock::now();
        for (int i = 0; i < warm_up_steps; ++i)
            fast.step();
        const Clock::time_point t2 = Clock::now();
        for (int i = 0; i < c.steps_per_round; ++i)
            fast.step();
        const Clock::time_point t3 = Clock::now();
        // One rate per round, e.g. 100 steps in 0.01 s gives 10000 steps/s; the medians make one
        // slow round harmless.
        plain_rates.push_back(c.steps_per_round / std::chrono::duration<double>(t1 - t0).count());
        fast_rates.push_back(c.steps_per_round / std::chrono::duration<double>(t3 - t2).count());
        ++c.rounds;
        // Compared outside the timed stretches; on the first mismatch the loop stops, and the
        // rates of that last round still count.
        if (!same_run(plain.state(), plain.surface(), fast.state(), fast.surface()) ||
            (observer && !same_observation(*plain.observation(), *fast.observation()))) {
            c.identical = false;
            break;
        }
    }
    c.plain_steps_per_second = median(plain_rates);
    c.fast_steps_per_second = median(fast_rates);
    return c;
}

std::string processor_name() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        // Prefix test: rfind from position 0 matches only at the line's start, and the first such
        // line wins.
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos)
                return line.substr(line.find_first_not_of(' ', colon + 1));
        }
    }
    return {};
}

void print_comparison(std::FILE* out, const StepComparison& c) {
    // A rate of 1000 steps/s over 1000 particles gives 1e9 / 1e6 = 1000 ns per particle-step.
    const auto ns_per_particle_step = [](double steps_per_second) {
        return 1e9 / (steps_per_second * particle_count);
    };
    const std::string cpu = processor_name();
    if (!cpu.empty()) std::fprintf(out, "processor:     %s\n", cpu.c_str());
    std::fprintf(out, "measured:      %d rounds of %d steps on each path, %d particles\n", c.rounds,
                 c.steps_per_round, particle_count);
    if (c.observed) std::fputs("observed:      yes, on both paths\n", out);
    std::fprintf(out, "plain:         %8.0f steps/s  %6.2f ns per particle-step\n",
                 c.plain_steps_per_second, ns_per_particle_step(c.plain_steps_per_second));
    const std::string fast = "fast (" + std::string(instruction_set_name(c.fast_path)) + "):";
    std::fprintf(out, "%-14s %8.0f steps/s  %6.2f ns per particle-step\n", fast.c_str(),
                 c.fast_steps_per_second, ns_per_particle_step(c.fast_steps_per_second));
    // A ratio above 1 means the fast path took more steps per second.
    std::fprintf(out, "fast / plain:  %.2f\n", c.fast_steps_per_second / c.plain_steps_per_second);
    std::fprintf(out, "identical:     %s\n", c.identical ? "yes" : "NO");
}

}  // namespace discsim
