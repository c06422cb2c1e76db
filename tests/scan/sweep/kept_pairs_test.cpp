// The pairs of runs the walks take: every way of keeping them keeps those of the runs as they
// are, one at a time.
#include "scan/sweep/kept_pairs.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace ferrite {
namespace {

// The pairs kept, as (lengths, pair) for each.
std::vector<std::pair<std::uint32_t, std::uint32_t>> kept_by(PairKeeper keep,
                                                             const std::vector<std::int32_t>& at) {
  KeptPairs kept;
  const std::size_t n = keep(at.data(), at.size() / 2, kept);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  for (std::size_t k = 0; k < n; ++k) pairs.emplace_back(kept.lengths[k], kept.pairs[k]);
  return pairs;
}

TEST(KeptPairs, EveryKeeperKeepsThePairsWithACellAndTheLast) {
  std::mt19937 random{11};
  // Runs about the shortest with a cell, empty ones, and now and then one as long as a walk sees.
  std::uniform_int_distribution<std::int32_t> short_run{0, static_cast<std::int32_t>(no_cell) + 2};
  std::uniform_int_distribution<std::int32_t> long_run{0,
                                                       static_cast<std::int32_t>(longest_kept_run)};
  for (const std::size_t pairs : {1u, 2u, 7u, 8u, 9u, 16u, 17u, 100u, 2050u}) {
    for (int round = 0; round < 20; ++round) {
      // The run before the block's first edge may start before it.
      std::vector<std::int32_t> at{-short_run(random)};
      for (std::size_t run = 0; run < 2 * pairs; ++run) {
        at.push_back(at.back() + (random() % 50 == 0 ? long_run(random) : short_run(random)));
      }
      // One at a time, by the rule.
      std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
      for (std::size_t i = 0; i < pairs; ++i) {
        const auto zeros = static_cast<std::uint32_t>(at[2 * i + 1] - at[2 * i]);
        const auto ones = static_cast<std::uint32_t>(at[2 * i + 2] - at[2 * i + 1]);
        if (zeros >= no_cell || ones >= no_cell || i + 1 == pairs) {
          expected.emplace_back(zeros | ones << 16, static_cast<std::uint32_t>(i));
        }
      }
      for (const PairKeeper keep : pair_keepers()) {
        ASSERT_EQ(kept_by(keep, at), expected) << pairs << " pairs, round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace ferrite
