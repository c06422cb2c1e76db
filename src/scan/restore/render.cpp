/*
 * Lays out the restored signal as constant levels, run after run. Edges come from the list a block
 * at a time; each is mapped through the knots to a restored position, and the run up to it is
 * written before the level flips, so the edges must come in order.
 */
#include "scan/restore/render.hpp"

#include <algorithm>
#include <cstring>

#include "scan/restore/tape_signal.hpp"

namespace ferrite::input {

namespace {

// Where a position of the recording lies in the restored samples.
double restored_position(const std::vector<Restored::Knot>& knots, double source) {
  if (knots.empty()) return source;
  // Knots lie a block of the source apart, so this division finds the segment; positions past the
  // end use the last one.
  const std::size_t b =
      std::min(knots.size() - 2, static_cast<std::size_t>(std::max(0.0, source)) / block_samples);
  const Restored::Knot &from = knots[b], &to = knots[b + 1];
  return from.restored +
         (source - from.source) * (to.restored - from.restored) / (to.source - from.source);
}

}  // namespace

void render(const EdgeList& edges, bool first_rising, const std::vector<Restored::Knot>& knots,
            std::size_t length, std::vector<std::uint8_t>& samples) {
  // Before the first edge lies the level it leaves.
  std::uint8_t level = first_rising ? restored_low : restored_high;
  std::size_t from = 0;
  edges.for_each_block([&](std::span<const double> block) {
    for (const double at : block) {
      // Clamped first, so that the cast rounds.
      const auto to = static_cast<std::size_t>(std::clamp(restored_position(knots, at),
                                                          static_cast<double>(from),
                                                          static_cast<double>(length)) +
                                               0.5);
      // A run from 100 to 140 fills 100 to 163; the next starts at 140 and overwrites the surplus.
      for (std::size_t p = from; p < to; p += piece) std::memset(samples.data() + p, level, piece);
      level = level == restored_low ? restored_high : restored_low;
      from = to;
    }
  });
  std::memset(samples.data() + from, level, length - from);
}

}  // namespace ferrite::input
