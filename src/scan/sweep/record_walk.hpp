// Every run of a recording through the pair machine (pair_machine.hpp), one pair at a time. The
// sweep's walks take only the pairs that can change something and keep no more than counts and
// fingerprints; this walk hands on every run with what it did to the frames: for the map of
// where each record lies, for the runs that back each byte of a record read again, and for the
// tape image. The bytes, the gaps and the silences are the pair machine's, the very steps that
// the sweep takes, so a record found by the sweep reads the same here.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ferrite/frame.hpp"
#include "ferrite/level.hpp"
#include "scan/sweep/pair_machine.hpp"
#include "scan/sweep/polarity.hpp"

namespace ferrite {

// What a run that gave cells did, for a map of where each record lies.
struct DecodedRun {
  std::uint64_t start, length;
  int level;
  // The cells the run gave, and what they did to the frames.
  int cells;
  RunFrames frames;
  // Bytes decoded before and after it.
  std::uint64_t bytes_before, bytes_after;
};

namespace pair_machine {

// The machine's table gives a pair's bits and bytes together; the frame decoder (frame.hpp)
// tells, for each run of the pair, which cells the frames took. Those depend only on the frame in
// progress before the pair: none (idle), or one with 0 to data_cells - 1 data cells taken.
inline constexpr int frame_parts = 1 + data_cells;

struct PairFrames {
  RunFrames zeros, ones;
};

// By frame part, then by the pair's symbol as ferrite's machine counts it.
inline constexpr auto pair_frames = [] {
  struct NoWriter {
    constexpr void putbyte(int) {}
  };
  std::array<PairFrames, frame_parts * pair_symbols> table{};
  for (int part = 0; part < frame_parts; ++part) {
    for (int zeros = 0; zeros < run_symbols; ++zeros) {
      for (int ones = 0; ones < run_symbols; ++ones) {
        FrameDecoder<NoWriter> frames{NoWriter{}};
        frames.busy = part != 0;
        frames.bits = part != 0 ? part - 1 : 0;
        PairFrames& f =
            table[static_cast<std::size_t>(part * pair_symbols + zeros * run_symbols + ones)];
        f.zeros = frames.putbits(0, zeros);
        f.ones = frames.putbits(1, ones);
      }
    }
  }
  return table;
}();

// The start of each pair state's row of pair_frames.
inline constexpr auto frames_row = [] {
  std::array<std::uint16_t, pair_states> rows{};
  for (std::size_t p = 0; p < rows.size(); ++p) {
    const int state = states.ferrite[p];
    const int part = state < idle_states ? 0 : 1 + state - idle_states;
    rows[p] = static_cast<std::uint16_t>(part * pair_symbols);
  }
  return rows;
}();

}  // namespace pair_machine

// Takes the runs of a signal one at a time, from idle, pairs them as the machine takes them, a
// 0-run and the 1-run after it, and tells `listener` of
// - every run, flicker too: every(start, length, level);
// - every run that gives cells, with what it did: run(const DecodedRun&);
// - every silence the record finder finds: silence(bytes), the bytes decoded before it;
// - every gap that ferrite reports: report(bytes), the bytes decoded before it.
// Holds the bytes decoded.
template <class Listener>
class RecordWalk {
 public:
  explicit RecordWalk(Listener& listener) : listener(listener) {}

  // The next run, of `level` on the polarity read: runs alternate in level.
  void take(std::uint64_t length, int level) {
    listener.every(position, length, level);
    if (level == 0) {
      zero = {position, length};
    } else {
      step(zero, {position, length});
      zero = {position + length, 0};
    }
    position += length;
  }

  // Ends the signal: a 0-run without a 1-run after it goes with an empty one.
  void finish() {
    if (zero.start != position || zero.length != 0) step(zero, {position, 0});
    zero = {position, 0};
  }

  std::vector<std::uint8_t> image;

 private:
  struct Run {
    std::uint64_t start, length;
  };

  void step(Run zeros, Run ones) {
    const int zero_cells = cells(zeros.length), one_cells = cells(ones.length);
    // Flicker, thick in noise: a pair of two runs without a cell leaves the machine as it is.
    if ((zero_cells | one_cells) == 0) return;
    const WalkTables& t = walk_tables;
    const PairStep s =
        t.steps[row + t.zero_symbol[std::min<std::uint64_t>(zeros.length, longest_walked_run)] +
                t.one_symbol[std::min<std::uint64_t>(ones.length, long_run)]];
    const pair_machine::PairFrames& frames =
        pair_machine::pair_frames[pair_machine::frames_row[row / record_pair_symbols] +
                                  static_cast<std::size_t>(zero_cells * run_symbols + one_cells)];
    row = s.next;
    // ferrite reports a gap only from idle, before any byte of the pair.
    if (s.flags & Step::gap) listener.report(image.size());
    byte |= s.bits;
    if (zero_cells != 0) {
      const std::uint64_t before = image.size();
      complete(frames.zeros.bytes);
      listener.run(
          DecodedRun{zeros.start, zeros.length, 0, zero_cells, frames.zeros, before, image.size()});
      // The byte that the 0-run completes before the silence belongs to the record it ends.
      if (s.flags & PairStep::silence) listener.silence(image.size());
    }
    if (one_cells != 0) {
      const std::uint64_t before = image.size();
      complete(frames.ones.bytes);
      listener.run(
          DecodedRun{ones.start, ones.length, 1, one_cells, frames.ones, before, image.size()});
    }
  }

  // The byte in progress completes, and any more that the run completes hold only 1-cells.
  void complete(int bytes) {
    for (; bytes > 0; --bytes) {
      image.push_back(static_cast<std::uint8_t>(byte));
      byte = 0;
    }
  }

  Listener& listener;
  // The start of the machine's current row, and the byte in progress.
  std::size_t row = 0;
  std::uint32_t byte = 0;
  // Samples taken, and the 0-run that waits for the 1-run after it.
  std::uint64_t position = 0;
  Run zero{0, 0};
};

// Reads `samples` with `border` on `polarity`, from idle, as ferrite reads a file of them (of
// 255 - s when inverted), through `walk`, and ends it: the run in progress at the end is taken
// too. The inverted signal, 255 - s, is below border 256 - b exactly where the signal as
// recorded is at or above b: the same runs with the other level.
template <class Walk>
void walk_samples(std::span<const std::uint8_t> samples, int border, Polarity polarity,
                  Walk& walk) {
  const int recorded = Setting{polarity, border}.recorded_border();
  const EdgeFinder find_edges = edge_finders(recorded).front();
  std::array<std::int32_t, block_samples + edge_slack> edges;
  // The level as recorded of the last sample taken (0 before the first), and the run in
  // progress: where it starts and its level on `polarity`.
  int last = 0;
  std::uint64_t start = 0;
  int level = polarity == inverted ? 1 : 0;
  for (std::size_t at = 0; at < samples.size(); at += block_samples) {
    const std::size_t n = std::min(block_samples, samples.size() - at);
    const std::size_t found = find_edges(samples.data() + at, n, recorded, last, edges.data());
    for (std::size_t i = 0; i < found; ++i) {
      const std::uint64_t end = at + static_cast<std::uint64_t>(edges[i]);
      walk.take(end - start, level);
      level ^= 1;
      start = end;
    }
  }
  walk.take(samples.size() - start, level);
  walk.finish();
}

}  // namespace ferrite
