// Where the tail of a histogram ends: what the range of a recording's samples, the height of
// its edges and the distance between the levels of the tape signal are all measured by, each
// leaving out a share of the values at an end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ferrite::input {

// The bin at which the counts from the low end of `counts` up to it, itself included, first
// come to `rank`; the last bin when they never do. `counts` holds a bin at least.
constexpr std::size_t tail_from_low(std::span<const std::uint64_t> counts, std::uint64_t rank) {
  std::size_t bin = 0;
  for (std::uint64_t seen = counts[0]; seen < rank && bin + 1 < counts.size();) {
    seen += counts[++bin];
  }
  return bin;
}

// The same from the high end down: the first bin when they never come to `rank`.
constexpr std::size_t tail_from_high(std::span<const std::uint64_t> counts, std::uint64_t rank) {
  std::size_t bin = counts.size() - 1;
  for (std::uint64_t seen = counts[bin]; seen < rank && bin > 0;) seen += counts[--bin];
  return bin;
}

}  // namespace ferrite::input
