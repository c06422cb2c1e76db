// The runs of a signal a block of samples at a time, for state machines that take them in
// pairs: the edges of each block are found into an array of positions, after the start of the
// run in progress, so that every run is the difference of two neighbouring positions.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "ferrite/level.hpp"

namespace ferrite {

// Samples whose edges are found before the machines take their runs: the positions then stay
// in the fastest cache.
inline constexpr std::size_t block_samples = 4096;

// One signal's runs from block to block: the border and the edge finder that find them, and
// the run in progress.
struct Runs {
  explicit Runs(int border) : border(border), find_edges(edge_finders(border).front()) {}

  int border;
  EdgeFinder find_edges;
  // The run in progress: its level and the position in the recording of its first sample.
  int level = 0;
  std::uint64_t start = 0;
};

// A block's runs as positions relative to the block, for each signal that takes the block in
// turn. `longest` is the longest run that the machines tell apart from longer ones: the run in
// progress is handed over as at most that long, which keeps its start within a position's
// range however long it lasts.
template <std::uint64_t longest>
class RunBlock {
 public:
  // Finds the edges of block[0, n), n at most block_samples, which follows `taken` samples of
  // the recording, and hands the runs that end in it to walk(runs, complete): run i lies from
  // runs[i] to runs[i + 1], run 0 is the run in progress, or an empty 0-run before a 1-run in
  // progress, so that runs alternate from a 0-run; `complete` of them end in the block, and two
  // empty runs follow those. `signal` then holds the run in progress at the end of the block.
  template <class Walk>
  void take(Runs& signal, const unsigned char* block, std::size_t n, std::uint64_t taken,
            Walk&& walk) {
    int last = signal.level;
    const std::size_t edges = signal.find_edges(block, n, signal.border, last, positions + 2);
    hand_over(signal, edges, taken, walk);
    if (edges > 0) signal.start = taken + static_cast<std::uint64_t>(positions[1 + edges]);
    signal.level = last;
  }

  // Ends the recording after `taken` samples, and with it the run in progress, as though at an
  // edge: walk is handed that run as take() hands over the runs of a block.
  template <class Walk>
  void finish(const Runs& signal, std::uint64_t taken, Walk&& walk) {
    positions[2] = 0;
    hand_over(signal, 1, taken, walk);
  }

 private:
  // The runs that the `edges` edges at positions[2] on end, positions being relative to the
  // block that follows `taken` samples.
  template <class Walk>
  void hand_over(const Runs& signal, std::size_t edges, std::uint64_t taken, Walk& walk) {
    const std::uint64_t back = std::min(taken - signal.start, longest);
    positions[0] = positions[1] = -static_cast<std::int32_t>(back);
    positions[2 + edges] = positions[3 + edges] = positions[1 + edges];
    walk(static_cast<const std::int32_t*>(positions + 1 - signal.level),
         edges + static_cast<std::size_t>(signal.level));
  }

  static_assert(longest < (std::uint64_t{1} << 31) - block_samples);
  static_assert(edge_slack >= 2, "room for the two empty runs after the last edge");

  // Two positions before the edges for the start of the run in progress, and after them the
  // room that the edge finder needs, which holds the two empty runs.
  std::int32_t positions[2 + block_samples + edge_slack];
};

}  // namespace ferrite
