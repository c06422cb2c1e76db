// Where a histogram's tail ends, from either end: the bin that brings the count to the rank,
// and the far end when nothing does.
#include "scan/input/histogram_tail.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace ferrite::input {
namespace {

TEST(HistogramTail, EndsAtTheBinThatBringsTheCountToTheRank) {
  constexpr std::array<std::uint64_t, 6> counts{0, 3, 0, 0, 2, 1};
  struct Case {
    std::uint64_t rank;
    std::size_t from_low, from_high;
  };
  for (const Case c : {Case{0, 0, 5}, Case{1, 1, 5}, Case{3, 1, 4}, Case{4, 4, 1}, Case{5, 4, 1},
                       Case{6, 5, 1}, Case{7, 5, 0}, Case{1000, 5, 0}}) {
    EXPECT_EQ(tail_from_low(counts, c.rank), c.from_low) << "rank " << c.rank;
    EXPECT_EQ(tail_from_high(counts, c.rank), c.from_high) << "rank " << c.rank;
  }
  constexpr std::array<std::uint64_t, 1> one{0};
  EXPECT_EQ(tail_from_low(one, 5), 0u);
  EXPECT_EQ(tail_from_high(one, 5), 0u);
}

}  // namespace
}  // namespace ferrite::input
