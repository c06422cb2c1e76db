#include "scan/sweep/same_cells.hpp"

#include <algorithm>
#include <array>

#include "ferrite/run_block.hpp"
#include "scan/sweep/pair_machine.hpp"

namespace ferrite {

namespace {

// The edges that one border finds, one after another, a block of samples at a time.
class Edges {
 public:
  Edges(std::span<const std::uint8_t> samples, int border)
      : samples(samples), border(border), find(edge_finders(border).front()) {}

  // The next edge, as the first sample of the run it starts; false after the last.
  bool next(std::uint64_t& at) {
    while (i == count) {
      if (taken == samples.size()) return false;
      const std::size_t n = std::min(block_samples, samples.size() - taken);
      count = find(samples.data() + taken, n, border, level, positions.data());
      base = taken;
      taken += n;
      i = 0;
    }
    at = base + static_cast<std::uint64_t>(positions[i++]);
    return true;
  }

 private:
  std::span<const std::uint8_t> samples;
  int border;
  EdgeFinder find;
  // The level of the last sample taken: 1 below the border.
  int level = 0;
  std::size_t taken = 0, base = 0, count = 0, i = 0;
  std::array<std::int32_t, block_samples + edge_slack> positions{};
};

}  // namespace

bool same_cells(std::span<const std::uint8_t> samples, int low, int high) {
  Edges at_low{samples, low}, at_high{samples, high};
  // Where the run that ends at the next edge starts, with either border.
  std::uint64_t from_low = 0, from_high = 0;
  for (std::size_t k = 0;; ++k) {
    std::uint64_t a = 0, b = 0;
    const bool more = at_low.next(a);
    if (more != at_high.next(b)) return false;
    if (!more) break;
    // Runs alternate from one at or above the border, so the even edges are where the samples
    // fall below it: a higher border finds those earlier, and the others later.
    const bool falling = k % 2 == 0;
    const std::uint64_t first = falling ? b : a, last = falling ? a : b;
    if (first > last) return false;
    for (std::uint64_t i = first + 1; i < last; ++i) {
      if (falling ? samples[i] > samples[i - 1] : samples[i] < samples[i - 1]) return false;
    }
    // Counting up to most_counted_cells settles ferrite's count too, which stops at fewer.
    if (counted_cells(a - from_low) != counted_cells(b - from_high)) return false;
    from_low = a;
    from_high = b;
  }
  return counted_cells(samples.size() - from_low) == counted_cells(samples.size() - from_high);
}

std::uint64_t edge_at(std::span<const std::uint8_t> samples, std::uint64_t at_low,
                      std::uint64_t at_high, int border, bool falling) {
  std::uint64_t at = std::min(at_low, at_high);
  const std::uint64_t last = std::max(at_low, at_high);
  while (at < last && (falling ? samples[at] >= border : samples[at] < border)) ++at;
  return at;
}

}  // namespace ferrite
