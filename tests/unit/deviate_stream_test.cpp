// The model's random stream held to its promises: std::mt19937's words times 2^-32 from any seed,
// every deviate in [0, 1), and a reseed that starts the seed's sequence afresh however far the
// stream had gone (mid-block, at a block's end, with the next block looked ahead to).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "model/deviate_stream.h"

namespace discsim {
namespace {

TEST(DeviateStream, DeviatesAreTheGeneratorWordsScaledBy2ToTheMinus32) {
    // Across several blocks of 624 words, for seeds at both ends of the range.
    for (const std::uint32_t seed : {0u, 1u, 2024u, 5489u, 0x80000000u, 0xFFFFFFFFu}) {
        DeviateStream stream(seed);
        std::mt19937 reference(seed);
        for (int i = 0; i < 2000; ++i) {
            const double u = stream.next_deviate();
            ASSERT_EQ(u, std::ldexp(static_cast<double>(reference()), -32))
                << "seed " << seed << ", deviate " << i;
        }
    }
}

TEST(DeviateStream, WithoutASeedItIsTheGeneratorsDefaultSeed5489) {
    DeviateStream stream;
    std::mt19937 reference;  // 5489, the generator's default
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(stream.next_deviate(), std::ldexp(static_cast<double>(reference()), -32)) << i;
}

TEST(DeviateStream, EveryDeviateLiesInZeroToOneOnAGridOf2ToTheMinus32) {
    DeviateStream stream(77u);
    double lowest = 1.0;
    double highest = 0.0;
    for (int i = 0; i < 2'000'000; ++i) {
        const double u = stream.next_deviate();
        const double scaled = u * 0x1p32;
        ASSERT_EQ(scaled, std::floor(scaled)) << u;
        lowest = std::min(lowest, u);
        highest = std::max(highest, u);
    }
    EXPECT_GE(lowest, 0.0);
    EXPECT_LT(highest, 1.0);
    // Two million deviates come within 1e-5 of both ends.
    EXPECT_LT(lowest, 1e-5);
    EXPECT_GT(highest, 1.0 - 1e-5);
}

TEST(DeviateStream, ReseedingStartsTheSequenceAfreshHoweverFarTheStreamHadGone) {
    // Ways of using a stream before it is seeded again: deviates taken one by one up to and past
    // a block's end, and the vector step's way, which takes words through the cursor and looks
    // at the next block ahead of time.
    struct Use {
        const char* name;
        std::function<void(DeviateStream&)> apply;
    };
    const auto take = [](int n) {
        return [n](DeviateStream& s) {
            for (int i = 0; i < n; ++i)
                s.next_deviate();
        };
    };
    const Use uses[] = {
        {"unused", take(0)},
        {"one deviate", take(1)},
        {"a block less one", take(623)},
        {"a whole block", take(624)},
        {"a block and one", take(625)},
        {"eight blocks and some", take(5000)},
        {"the next block looked ahead to",
         [](DeviateStream& s) {
             s.next_deviate();
             s.look_ahead();
         }},
        {"words taken through the cursor, then the block looked ahead to made current",
         [](DeviateStream& s) {
             const Mt19937Block::Cursor c = s.word_cursor();
             s.look_ahead();
             *c.next = 600;
             s.refill();
             s.next_deviate();
         }},
    };
    for (const Use& use : uses) {
        for (const std::uint32_t seed : {5489u, 3u}) {
            SCOPED_TRACE(std::string(use.name) + ", then seed " + std::to_string(seed));
            DeviateStream stream(3u);
            use.apply(stream);
            stream.seed(seed);
            std::mt19937 reference(seed);
            for (int i = 0; i < 1300; ++i) {
                ASSERT_EQ(stream.next_deviate(), std::ldexp(static_cast<double>(reference()), -32))
                    << "deviate " << i;
            }
        }
    }
}

TEST(Mt19937Block, ReseedingAfterUseEqualsAFreshGenerator) {
    for (const unsigned long long used : {0ull, 1ull, 624ull, 1000ull}) {
        Mt19937Block block(9u);
        block.discard(used);
        block.look_ahead();
        block.seed(11u);
        EXPECT_TRUE(block == std::mt19937(11u)) << used;
        EXPECT_TRUE(block == Mt19937Block(11u)) << used;
        EXPECT_FALSE(block == Mt19937Block(9u)) << used;
    }
}

TEST(DeviateStream, ClockSeedIsTheLow32BitsOfTheTruncatedSeconds) {
    struct Case {
        double seconds;
        std::uint32_t seed;
    };
    const Case cases[] = {
        {0.0, 0u},
        {1.999, 1u},
        {1765450000.75, 1765450000u},
        {4294967295.5, 4294967295u},
        {4294967296.25, 0u},  // wraps past 32 bits
        {4294967301.0, 5u},
        {-1.5, 0xFFFFFFFFu},  // truncated toward zero to -1
    };
    for (const Case& c : cases)
        EXPECT_EQ(seed_from_seconds(c.seconds), c.seed) << c.seconds;
}

}  // namespace
}  // namespace discsim
