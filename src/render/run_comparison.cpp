/*
 * Compares two runs bit for bit: each particle array by size and raw bytes, then the random
 * streams' engines, then every pixel word. memcmp counts NaNs with equal bits as equal and +0 and
 * -0 as different.
 */
#include "render/run_comparison.h"

#include <cstring>

namespace discsim {

bool same_run(const DiscState& a, const Surface& sa, const DiscState& b, const Surface& sb) {
    for (const auto& array : ParticleSet::all) {
        const std::vector<float>& x = a.particles.*array.member;
        const std::vector<float>& y = b.particles.*array.member;
        if (x.size() != y.size() || std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) != 0)
            return false;
    }
    const std::size_t words = static_cast<std::size_t>(surface_width) * surface_height;
    return a.stream.engine() == b.stream.engine() &&
           std::memcmp(sa.data(), sb.data(), words * sizeof(std::uint32_t)) == 0;
}

}  // namespace discsim
