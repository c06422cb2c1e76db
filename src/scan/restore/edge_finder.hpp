// The edge finder of the restored preparation: the slope of the recording, cleaned of clicks,
// how high its edges are, and the edges themselves, each where its step is steepest.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <span>

#include "scan/restore/tape_signal.hpp"

namespace ferrite::input {

// --- The slope ---

// A median over nine samples removes any pulse of up to four samples, a click (one of a single
// sample at 22050 Hz lasts three or four once brought to 44100 Hz), and leaves a monotone edge
// exactly where it was.
inline constexpr int median_reach = 4;
// The slope at n is the sum of the slope_reach samples from n on less the sum of the
// slope_reach samples before n: a step at n gives slope_reach times its height, the peak of a
// triangle 2 slope_reach wide, and the droop of a weak low end a small fraction of that. Wider
// would hear less noise, but must stay within the shortest pulse (a cell, 16.7 samples on a
// tape 10 % fast), so that the triangles of the two edges of a pulse do not meet.
inline constexpr int slope_reach = 6;
inline constexpr int slope_margin = slope_reach + median_reach;

// With no branch, so that the loop over a block vectorizes.
constexpr std::uint8_t median3(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Of nine values in three rows of three, the median is the median of the largest of the rows'
// smallest, the median of their middles and the smallest of their largest.
constexpr std::uint8_t median9(const std::uint8_t* p) {
  const auto low = [&](int r) { return std::min({p[r], p[r + 1], p[r + 2]}); };
  const auto middle = [&](int r) { return median3(p[r], p[r + 1], p[r + 2]); };
  const auto high = [&](int r) { return std::max({p[r], p[r + 1], p[r + 2]}); };
  return median3(std::max({low(0), low(3), low(6)}), median3(middle(0), middle(3), middle(6)),
                 std::min({high(0), high(3), high(6)}));
}

// The slope of the recording, a block at a time. Beyond its ends the recording holds its first
// and last sample, so that the ends show no step.
class Slope {
 public:
  explicit Slope(std::span<const std::uint8_t> samples) : samples(samples) {}

  // The slope at the positions from `first` on: a block of them, fewer at the end. Defined
  // here, where the loop over the blocks inlines it: restoring runs some 5 % faster for it.
  std::span<const std::int16_t> step(std::size_t first) {
    const std::size_t n = std::min(block_samples, samples.size() - first);
    // padded[j] is the sample at first - slope_margin + j.
    const std::size_t from = first - std::min<std::size_t>(first, slope_margin);
    const std::size_t to = std::min(samples.size(), first + n + slope_margin);
    const std::size_t lead = slope_margin - (first - from);
    std::fill_n(padded.begin(), lead, samples[from]);
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(from),
              samples.begin() + static_cast<std::ptrdiff_t>(to), padded.begin() + lead);
    std::fill(padded.begin() + static_cast<std::ptrdiff_t>(lead + to - from),
              padded.begin() + static_cast<std::ptrdiff_t>(n + 2 * slope_margin), samples[to - 1]);
    // median[j] is the cleaned sample at first - slope_reach + j.
    for (std::size_t j = 0; j < n + 2 * slope_reach; ++j) {
      median[j] = median9(padded.data() + j);
    }
    // box[j] sums the slope_reach cleaned samples from first - slope_reach + j on.
    for (std::size_t j = 0; j < n + slope_reach; ++j) {
      std::int16_t sum = 0;
      for (std::size_t k = 0; k < slope_reach; ++k)
        sum = static_cast<std::int16_t>(sum + median[j + k]);
      box[j] = sum;
    }
    for (std::size_t i = 0; i < n; ++i) {
      slope[i] = static_cast<std::int16_t>(box[i + slope_reach] - box[i]);
    }
    return {slope.data(), n};
  }

 private:
  std::span<const std::uint8_t> samples;
  std::array<std::uint8_t, block_samples + 2 * slope_margin> padded{};
  std::array<std::uint8_t, block_samples + 2 * slope_reach> median{};
  std::array<std::int16_t, block_samples + slope_reach> box{};
  std::array<std::int16_t, block_samples> slope{};
};

// How high the edges of the recording are, as a slope.
struct EdgeHeights {
  // The height of its full edges: the median of the peaks at least 3/4 as high as a high one,
  // the 256th highest or, among fewer than 2048 peaks, the one that an eighth of them reach
  // (the highest among fewer than 16). The hiss of the gaps gives many more peaks than the tape
  // signal, but low ones; a fade along the tape leaves the loud part of it. A long recording is
  // measured in evenly spaced blocks: a few hundred of them, spread over the tape, hold thousands
  // of edges.
  int typical;
  // The height of the first full edges, for a tape that starts quieter or louder than it goes
  // on: the upper quartile of the first peaks above a quarter of the typical height, where
  // the few peaks of the hiss and of clicks in the leader lie below it.
  int first;
};

EdgeHeights edge_heights(std::span<const std::uint8_t> samples);

// --- The edges ---

struct Edge {
  // The middle of the step, in samples.
  double at;
  // The slope at its peak.
  int height;
  bool rising;
  // As high as the full edges around it: a step between a 0-cell and a 1-cell.
  bool full;
  // High enough to be an edge inside a record, where the hiss stays lower.
  bool inner;
};

// Finds the edges in the slope. An edge is a stretch where the slope goes beyond the
// threshold, until it falls back below half of that, and lies at the stretch's peak, put
// between samples by the parabola through the peak and its neighbours. The threshold is a third
// of an envelope of the heights of the full edges: it starts at the height of the recording's
// first edges, follows the edges as the level changes along the tape, falls slowly (a half-life
// of a second of the tape signal) while the edges found are lower, but never below a quarter
// of the typical edge, and holds through the gaps, so that the hiss there stays below it.
class SlopeEdgeFinder {
 public:
  explicit SlopeEdgeFinder(const EdgeHeights& heights)
      : envelope(heights.first), floor(heights.typical * floor_share) {}

  // Takes the slope at the positions from `first` on, and gives each edge that ends among them
  // to `sink`. The threshold holds for the block: it follows the envelope a block late, which
  // is nothing to a change of level along the tape.
  template <class Sink>
  void step(std::size_t first, std::span<const std::int16_t> slope, Sink&& sink) {
    const int threshold = std::max(least_threshold, static_cast<int>(envelope * threshold_share));
    const int release = threshold / 2;
    // Most of the recording lies within the threshold: mark where it does not, all at once (in
    // 16 bits, as the slope is, so that the compiler compares eight at a time), and pass over
    // the rest.
    const auto above = static_cast<std::int16_t>(threshold);
    const auto below = static_cast<std::int16_t>(-threshold);
    for (std::size_t i = 0; i < slope.size(); ++i) {
      beyond[i] = static_cast<std::uint8_t>(int{slope[i] > above} | int{slope[i] < below});
    }
    const auto* marks = beyond.data();
    const auto at = [&](std::size_t i) { return first + i; };
    const auto before_of = [&](std::size_t i) { return i > 0 ? slope[i - 1] : previous; };
    std::size_t i = 0;
    while (i < slope.size()) {
      if (direction == 0) {
        const void* next = std::memchr(marks + i, 1, slope.size() - i);
        if (!next) break;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - marks);
        direction = slope[i] > 0 ? 1 : -1;
        peak = 0;
      }
      for (; i < slope.size(); ++i) {
        const int along = direction * slope[i];
        // Chosen rather than branched on: whether a sample tops the peak is a toss-up.
        const bool higher = along > peak;
        before = higher ? direction * before_of(i) : before;
        peak_at = higher ? at(i) : peak_at;
        peak = higher ? along : peak;
        if (along < release) {
          sink(edge(peak_at + 1 >= first ? direction * slope[peak_at + 1 - first] : after));
          direction = 0;
          // The slope may be beyond the threshold the other way already: a pulse.
          break;
        }
      }
    }
    previous = slope.back();
    if (direction != 0 && peak_at + 1 < first + slope.size()) {
      after = direction * slope[peak_at + 1 - first];
    }
  }

 private:
  static constexpr double floor_share = 0.25;
  static constexpr double threshold_share = 1.0 / 3;
  // Edges lower than this share of the envelope are no full edge (a click the median left, or
  // the hiss), and leave it as it is.
  static constexpr double full_share = 2.0 / 3;
  // Inside a record the hiss stays below this share.
  static constexpr double inner_share = 0.5;
  static constexpr double envelope_memory = 16;  // edges
  static constexpr double envelope_half_life = samples_per_second;
  // Below this the slope is the flicker of the last bit.
  static constexpr int least_threshold = 2 * slope_reach;

  // The edge at the peak of the stretch that just ended, `after_peak` the slope after it.
  Edge edge(int after_peak) {
    const double curve = before - 2.0 * peak + after_peak;
    const double offset =
        curve < 0 ? std::clamp((before - after_peak) / (2 * curve), -0.5, 0.5) : 0;
    const double at = static_cast<double>(peak_at) + offset;
    // A gap says nothing of the level: only the time between the edges of a burst counts.
    // Over so short a time the fall is a fraction of a percent, where the first term of the
    // exponential is exact enough.
    envelope = std::max(floor, envelope * (1 - std::min(at - last_at, quiet) * std::numbers::ln2 /
                                                   envelope_half_life));
    last_at = at;
    const Edge edge{at, peak, direction > 0, peak >= envelope * full_share,
                    peak >= envelope * inner_share};
    if (edge.full) envelope += (peak - envelope) / envelope_memory;
    return edge;
  }

  double envelope;
  double floor;
  double last_at = 0;
  // The stretch in progress: its direction (0 when there is none), its peak and the slope
  // before it, along the direction, and where the peak lies.
  int direction = 0;
  int peak = 0, before = 0;
  std::size_t peak_at = 0;
  // The slope at the end of the last block, and after the peak when that lies there.
  int previous = 0, after = 0;
  std::array<std::uint8_t, block_samples> beyond{};
};

}  // namespace ferrite::input
