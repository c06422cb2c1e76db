// One pass of the sweep over a recording in memory, on the converter's core: the edges of each
// block found into an array of positions, then two walks over the same positions, the signal as
// recorded and inverted, each with two state machines over pairs of runs that only count.
//
// The inverted signal, 255 - s, is below border 256 - b exactly where the signal as recorded is
// at or above b: the same runs with the other level. So the inverted walk pairs each 1-run with
// the 0-run after it where the walk as recorded pairs each 0-run with the 1-run after it.
//
// Of the two machines, one is ferrite's own (the table of core.hpp): its gap reports and its
// bytes. The other finds records by their silence: its 0-runs count up to most_counted_cells of
// their true cells, so that a silence ends a record even where ferrite's report, which takes at
// most max_run_cells cells from a run, sees no gap. Both decode the same frames, since a 0-run
// supplies at most data_cells data cells before its idle ones.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ferrite/core.hpp"
#include "scan/sweep/records.hpp"
#include "scan/sweep/sweep.hpp"

namespace ferrite {

// The record machine's rows: its 0-runs give up to most_counted_cells cells.
inline constexpr int record_pair_symbols = (most_counted_cells + 1) * run_symbols;

// The shortest run that counts as most_counted_cells: every longer run is the same to both
// machines.
inline constexpr auto long_counted_run =
    static_cast<std::uint32_t>(shortest_run(most_counted_cells));

// The longest run the walks see: the run in progress at the start of a block counts from at
// most long_counted_run samples before it, and may end at the block's last sample.
inline constexpr std::size_t longest_walked_run = long_counted_run + block_samples;

// The tables of a walk side by side, so that one register reaches them all: ferrite's machine,
// the record machine, and the parts of the pair symbols that a run gives by its length, as the
// 0-run of ferrite's machine and of the record machine and as the 1-run of either. The parts
// go up to the longest run, which spares clamping each length, and are as wide as the rows
// they are added to, so that each addition takes its part straight from the table; only those
// of the short runs are ever in the cache.
struct WalkTables {
  std::array<Step, steps.size()> ferrite_steps;
  decltype(make_steps<most_counted_cells>()) record_steps;
  std::array<std::size_t, longest_walked_run + 1> zero_symbol, counted_zero_symbol, one_symbol;
};

inline constexpr WalkTables walk_tables = [] {
  WalkTables tables{steps, make_steps<most_counted_cells>(), {}, {}, {}};
  for (std::uint32_t length = 0; length <= longest_walked_run; ++length) {
    tables.zero_symbol[length] = static_cast<std::size_t>(cells(length) * run_symbols);
    tables.counted_zero_symbol[length] =
        static_cast<std::size_t>(counted_cells(length) * run_symbols);
    tables.one_symbol[length] = static_cast<std::size_t>(cells(length));
  }
  return tables;
}();
static_assert(walk_tables.record_steps.size() == frame_states * record_pair_symbols);

// One walk's two machines and what they have counted.
struct Walk {
  // The start of each machine's current row in its table.
  std::size_t row = 0, record_row = 0;
  // Bytes decoded.
  std::uint64_t bytes = 0;
  // Bytes at ferrite's previous gap and at the previous silence.
  std::uint64_t old = 0, last = 0;
  Score score;
  Tally tally;

  // Takes a gap of ferrite's report (`step`) or a silence (`record`), or both, found at a pair
  // after `bytes` bytes. Inline: a call would clobber the registers that hold the walks.
  void events(Step step, Step record, std::uint64_t bytes) {
    if (step.flags & Step::gap) {
      ++score.gaps;
      score.accepted += accepted_record(bytes - old);
      score.rejected += !accepted(bytes - old);
      old = bytes;
    }
    if (record.flags & Step::gap) {
      const std::uint64_t total = bytes + (record.flags & Step::after_byte ? 1 : 0);
      tally.accepted += accepted_record(total - last);
      tally.rejected += !accepted(total - last);
      last = total;
    }
  }
  // The bytes after the last silence are a record too, though nothing follows them.
  Counts counts() const;
};

// One pass over a recording for a few borders at once, fed the recording in pieces of any
// size: each block of samples is taken by every border in turn while it lies in the fastest
// cache. With border b it counts b as recorded and 256 - b inverted.
class BorderPass {
 public:
  explicit BorderPass(std::span<const int> borders);

  // Chooses the edge finder of every border, for tests that hold one against another.
  BorderPass& with(EdgeFinder finder);

  // Takes the next samples of the recording.
  void take(std::span<const std::uint8_t> samples);

  // Ends the recording, and with it the run in progress. By border in the order given, then
  // by polarity: as_recorded with the border, inverted with 256 - border.
  std::vector<std::array<Counts, 2>> finish();

 private:
  struct Border {
    // Its runs as recorded.
    Runs runs;
    std::array<Walk, 2> walks{};
  };

  std::vector<Border> borders;
  // Samples taken before the current block.
  std::uint64_t taken = 0;
  // Past long_counted_run, both machines take every run as long_counted_run.
  RunBlock<long_counted_run> block;
};

}  // namespace ferrite
