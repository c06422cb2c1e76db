/*
 * Measures how high a recording's edges are, so that the edge finder can set its threshold. One
 * pass over spaced blocks builds a histogram of slope peaks for the typical height; a second reads
 * from the start, and stops early, for the height of the first edges.
 */
#include "scan/restore/edge_finder.hpp"

#include <cmath>
#include <vector>

#include "scan/input/histogram_tail.hpp"

namespace ferrite::input {

namespace {

constexpr int largest_slope = slope_reach * 255;

// Gives `peak` the largest slope of each stretch of one sign, in order, until it returns false,
// in every `stride`th block.
template <class Peak>
void for_each_peak(std::span<const std::uint8_t> samples, std::size_t stride, Peak&& peak) {
  Slope slope{samples};
  // Both carry over from block to block, so a stretch cut by a block's border still gives one
  // peak.
  int sign = 0, largest = 0;
  for (std::size_t first = 0; first < samples.size(); first += stride * block_samples) {
    for (const int s : slope.step(first)) {
      if (const int here = (s > 0) - (s < 0); here != sign) {
        if (largest > 0 && !peak(largest)) return;
        sign = here;
        largest = 0;
      }
      largest = std::max(largest, std::abs(s));
    }
  }
  if (largest > 0) peak(largest);
}

}  // namespace

EdgeHeights edge_heights(std::span<const std::uint8_t> samples) {
  constexpr std::size_t measured_blocks = 256;
  // With 1000 blocks the stride is 3; below 512 every block is read.
  const std::size_t stride =
      std::max<std::size_t>(1, samples.size() / block_samples / measured_blocks);
  std::array<std::uint64_t, largest_slope + 1> peaks{};
  std::uint64_t count = 0;
  for_each_peak(samples, stride, [&](int peak) {
    ++peaks[static_cast<std::size_t>(peak)];
    // The count is never zero here, so the walk goes on to the end.
    return ++count;
  });
  const int top =
      static_cast<int>(tail_from_high(peaks, std::clamp<std::uint64_t>(count / 8, 1, 256)));
  std::uint64_t high = 0;
  for (int v = 3 * top / 4; v <= largest_slope; ++v) high += peaks[static_cast<std::size_t>(v)];
  EdgeHeights heights{static_cast<int>(tail_from_high(peaks, (high + 1) / 2)), 0};

  constexpr std::size_t first_peaks = 64;
  std::vector<int> first;
  for_each_peak(samples, 1, [&](int peak) {
    if (4 * peak > heights.typical) first.push_back(peak);
    // The 64th peak kept ends the walk.
    return first.size() < first_peaks;
  });
  // Of 64 peaks this is index 48 in ascending order; with none, the typical height stands in
  // below.
  const std::size_t quartile = first.size() * 3 / 4;
  std::nth_element(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(quartile),
                   first.end());
  heights.first = first.empty() ? heights.typical : first[quartile];
  return heights;
}

}  // namespace ferrite::input
