// prove_shortcuts: checks, for every one of the 2^32 float bit patterns, that the observed fast
// step's weight without pow gives the plain step's weight, std::pow(1.0 / dist, exponent), to the
// last bit, for the exponents that have a shortcut (2 and 1), on every vector path this processor
// runs. A lane that leaves NaN hands that particle to std::pow itself, so only the other lanes
// need to agree. Runs for a minute or two on both cores; exit status 0 when every input agrees.
//
//   build/prove_shortcuts
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "model/instruction_set.h"
#include "model/observation.h"
#include "model/vector_kernels.h"

namespace {

using namespace discsim;

using Weights = void (*)(const float* dist, double* weight, int n, int power);

struct Path {
    InstructionSet set;
    Weights weights;
};

std::vector<Path> vector_paths() {
    std::vector<Path> paths;
    for (const InstructionSet set : runnable_instruction_sets()) {
        if (const KernelTable* kernels = kernels_for(set))
            paths.push_back({set, kernels->illumination_weights});
    }
    return paths;
}

std::uint64_t bits_of(double v) {
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// What one path gave over its share of the inputs, for one exponent.
struct Tally {
    std::uint64_t disagreed = 0;  // a weight other than std::pow's: the shortcut is wrong
    std::uint64_t deferred = 0;   // NaN: left to std::pow
    std::uint64_t first_disagreement = 0;
    std::uint64_t plain_product_differs = 0;  // for the record: base * base against std::pow
    // For the record, and to choose pow_margin: of the inputs where std::pow rounds base^2 other
    // than to nearest, the one whose exact square lies farthest inside the rounding midpoint, in
    // ulps of base * base. A shortcut margin above it is what the proof then confirms.
    double widest_miss = 0.0;
};

// How far the exact base^2 lies inside the rounding midpoint next to base * base, in ulps of
// base * base (0 at the midpoint, 1/2 on a double), for a normal square other than a power of
// two; NaN otherwise. fma gives the square's rounding error exactly.
double miss_of_square(double base) {
    const double hi = base * base;
    int exponent = 0;
    const double fraction = std::frexp(hi, &exponent);
    if (!std::isnormal(hi) || fraction == 0.5) return std::nan("");
    const double lo = std::fma(base, base, -hi);
    const double ulp = std::ldexp(1.0, exponent - 53);
    return 0.5 - std::fabs(lo) / ulp;
}

constexpr int chunk = 4096;
constexpr int powers[] = {2, 1};
// Read through a volatile, so that the compiler cannot turn std::pow(x, 2.0) into x * x and
// prove nothing.
volatile float exponent_of[] = {2.0f, 1.0f};

void check(std::uint64_t first, std::uint64_t end, const std::vector<Path>& paths,
           std::vector<Tally>& tallies, std::atomic<std::uint64_t>& done) {
    std::vector<float> dist(chunk);
    std::vector<double> expected(chunk);
    std::vector<double> got(chunk);
    for (std::uint64_t start = first; start < end; start += chunk) {
        for (int i = 0; i < chunk; ++i) {
            const auto bits = static_cast<std::uint32_t>(start + static_cast<std::uint64_t>(i));
            std::memcpy(&dist[static_cast<std::size_t>(i)], &bits, sizeof bits);
        }
        for (std::size_t p = 0; p < std::size(powers); ++p) {
            const float exponent = exponent_of[p];
            for (int i = 0; i < chunk; ++i)
                expected[static_cast<std::size_t>(i)] =
                    illumination_weight(dist[static_cast<std::size_t>(i)], exponent);
            Tally& plain = tallies[p * (paths.size() + 1)];
            for (int i = 0; i < chunk; ++i) {
                const double base = 1.0 / static_cast<double>(dist[static_cast<std::size_t>(i)]);
                const double product = powers[p] == 2 ? base * base : base;
                if (bits_of(product) != bits_of(expected[static_cast<std::size_t>(i)])) {
                    ++plain.plain_product_differs;
                    const double miss = powers[p] == 2 ? miss_of_square(base) : std::nan("");
                    if (miss > plain.widest_miss) plain.widest_miss = miss;
                }
            }
            for (std::size_t q = 0; q < paths.size(); ++q) {
                Tally& t = tallies[p * (paths.size() + 1) + q + 1];
                paths[q].weights(dist.data(), got.data(), chunk, powers[p]);
                for (int i = 0; i < chunk; ++i) {
                    const double g = got[static_cast<std::size_t>(i)];
                    if (std::isnan(g)) {
                        ++t.deferred;
                    } else if (bits_of(g) != bits_of(expected[static_cast<std::size_t>(i)])) {
                        if (t.disagreed++ == 0) t.first_disagreement = start + std::uint64_t(i);
                    }
                }
            }
        }
        done += chunk;
    }
}

}  // namespace

int main() {
    const std::vector<Path> paths = vector_paths();
    if (paths.empty()) {
        std::puts("prove_shortcuts: no vector path is built or runnable here: nothing to prove");
        return 0;
    }
    constexpr std::uint64_t all = std::uint64_t{1} << 32;
    const unsigned threads = std::max(1u, std::min(2u, std::thread::hardware_concurrency()));
    const std::size_t per_thread = std::size(powers) * (paths.size() + 1);
    std::vector<std::vector<Tally>> tallies(threads, std::vector<Tally>(per_thread));
    std::atomic<std::uint64_t> done{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        const std::uint64_t first = all / threads * t;
        const std::uint64_t end = t + 1 == threads ? all : all / threads * (t + 1);
        workers.emplace_back(check, first, end, std::cref(paths), std::ref(tallies[t]),
                             std::ref(done));
    }
    for (auto& w : workers)
        w.join();

    bool proved = true;
    std::printf("every float bit pattern, %" PRIu64 " inputs, %u threads\n", all, threads);
    for (std::size_t p = 0; p < std::size(powers); ++p) {
        Tally plain;
        for (const auto& mine : tallies) {
            const Tally& t = mine[p * (paths.size() + 1)];
            plain.plain_product_differs += t.plain_product_differs;
            plain.widest_miss = std::max(plain.widest_miss, t.widest_miss);
        }
        std::printf("exponent %d: the plain %s differs from std::pow for %" PRIu64 " inputs\n",
                    powers[p], powers[p] == 2 ? "base * base" : "base",
                    plain.plain_product_differs);
        if (powers[p] == 2)
            std::printf(
                "  std::pow's farthest misrounding: %.6g ulp (2^%.2f) inside a midpoint; "
                "the lanes' margin: %.6g ulp (2^%.2f)\n",
                plain.widest_miss, std::log2(plain.widest_miss), pow_margin, std::log2(pow_margin));
        for (std::size_t q = 0; q < paths.size(); ++q) {
            Tally sum;
            for (const auto& mine : tallies) {
                const Tally& t = mine[p * (paths.size() + 1) + q + 1];
                if (t.disagreed > 0 && sum.disagreed == 0)
                    sum.first_disagreement = t.first_disagreement;
                sum.disagreed += t.disagreed;
                sum.deferred += t.deferred;
            }
            std::printf("  %-6s lanes: %" PRIu64 " left to std::pow, %" PRIu64
                        " different from it%s\n",
                        std::string(instruction_set_name(paths[q].set)).c_str(), sum.deferred,
                        sum.disagreed, sum.disagreed == 0 ? "" : "  <-- NOT PROVED");
            if (sum.disagreed > 0) {
                std::printf("    first at float bits 0x%08" PRIx64 "\n", sum.first_disagreement);
                proved = false;
            }
        }
    }
    std::puts(proved ? "proved: every shortcut weight equals std::pow's"
                     : "NOT proved: some shortcut weight differs from std::pow's");
    return proved ? 0 : 1;
}
