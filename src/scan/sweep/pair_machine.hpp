// The pair machine: ferrite's own frame decoder and gap count (the table of core.hpp) and the
// record finder, run as one state machine over pairs of runs, a 0-run and the 1-run after it.
// The sweep's walks (border_pass.hpp) and the walk that reads records with their runs
// (record_walk.hpp) both step it: one set of decoding rules for the whole of ferrite-scan, held
// to the converter's stages by the tests.
//
// Of the two machines, one is ferrite's own (the table of core.hpp): its gap reports and its
// bytes. The other finds records by their silence: its 0-runs count up to most_counted_cells of
// their true cells, so that a silence ends a record even where ferrite's report, which takes at
// most max_run_cells cells from a run, sees no gap. Both decode the same frames, since a 0-run
// supplies at most data_cells data cells before its idle ones.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "ferrite/core.hpp"
#include "ferrite/run_block.hpp"

namespace ferrite {

// A 0-run supplies at most data_cells data cells before its idle ones, so counting this many of
// its cells settles whether it holds a silence.
inline constexpr int most_counted_cells = gap_cells + data_cells;

// Cells in a run of `length` samples, rounded as the cell timing rounds, up to
// most_counted_cells.
constexpr int counted_cells(std::uint64_t length) {
  return cells_up_to(length, most_counted_cells);
}

// The record machine's rows: its 0-runs give up to most_counted_cells cells.
inline constexpr int record_pair_symbols = (most_counted_cells + 1) * run_symbols;

// The shortest run that counts as most_counted_cells: every longer run is the same to both
// machines.
inline constexpr auto long_counted_run =
    static_cast<std::uint32_t>(shortest_run(most_counted_cells));

// The longest run the walks see: the run in progress at the start of a block counts from at
// most long_counted_run samples before it, and may end at the block's last sample.
inline constexpr std::size_t longest_walked_run = long_counted_run + block_samples;

// The record machine's own table, by the rows of make_steps.
inline constexpr auto record_steps = make_steps<most_counted_cells>();

// Both machines as one, so that a pair of runs costs one lookup. They decode the same frames
// and differ only in the idle 0-cells they count, which a run of more than max_run_cells cells
// gives the record machine beyond ferrite's: a state of the pair is one of each, of which only
// the few reached from the start, idle in both, have a row. A row holds record_pair_symbols
// entries, a 0-run's symbol counting its cells up to most_counted_cells, of which ferrite's
// machine sees at most max_run_cells.
struct PairStep {
  // The start of the next state's row.
  std::uint16_t next;
  std::uint8_t bits;
  // bytes and gap as ferrite's machine gives them (after_byte as the record machine does, of
  // its silence), and silence where the record machine finds one.
  std::uint8_t flags;

  static constexpr std::uint8_t silence = 16;
};
static_assert(Step::bytes_mask < Step::gap && Step::after_byte < PairStep::silence);

namespace pair_machine {

// What each machine does with a 0-run of `zeros` counted cells and a 1-run of `ones` cells.
struct Steps {
  Step ferrite, record;
};
constexpr Steps steps_of(int ferrite_state, int record_state, int zeros, int ones) {
  return {steps[static_cast<std::size_t>(ferrite_state * pair_symbols +
                                         std::min(zeros, max_run_cells) * run_symbols + ones)],
          record_steps[static_cast<std::size_t>(record_state * record_pair_symbols +
                                                zeros * run_symbols + ones)]};
}

// The states of each machine that each state of the pair stands for, in the order found from
// the start, and the state of the pair that each two stand for (-1 where they never meet).
struct States {
  static constexpr std::size_t most = frame_states * frame_states;
  std::array<int, most> ferrite{}, record{}, pair{};
  int count = 0;

  constexpr int& of(int ferrite_state, int record_state) {
    return pair[static_cast<std::size_t>(ferrite_state * frame_states + record_state)];
  }
  constexpr int of(int ferrite_state, int record_state) const {
    return pair[static_cast<std::size_t>(ferrite_state * frame_states + record_state)];
  }
};

constexpr States reached() {
  States states;
  states.pair.fill(-1);
  states.of(0, 0) = 0;
  states.count = 1;
  for (int p = 0; p < states.count; ++p) {
    for (int zeros = 0; zeros <= most_counted_cells; ++zeros) {
      for (int ones = 0; ones < run_symbols; ++ones) {
        const auto [f, r] = steps_of(states.ferrite[static_cast<std::size_t>(p)],
                                     states.record[static_cast<std::size_t>(p)], zeros, ones);
        const int to_f = f.next / pair_symbols, to_r = r.next / record_pair_symbols;
        if (states.of(to_f, to_r) >= 0) continue;
        states.of(to_f, to_r) = states.count;
        states.ferrite[static_cast<std::size_t>(states.count)] = to_f;
        states.record[static_cast<std::size_t>(states.count)] = to_r;
        ++states.count;
      }
    }
  }
  return states;
}

inline constexpr States states = reached();

template <int count>
constexpr auto make() {
  std::array<PairStep, static_cast<std::size_t>(count) * record_pair_symbols> table{};
  for (int p = 0; p < count; ++p) {
    for (int zeros = 0; zeros <= most_counted_cells; ++zeros) {
      for (int ones = 0; ones < run_symbols; ++ones) {
        const auto [f, r] = steps_of(states.ferrite[static_cast<std::size_t>(p)],
                                     states.record[static_cast<std::size_t>(p)], zeros, ones);
        // The same frames: the same bits and bytes.
        if (f.bits != r.bits || (f.flags & Step::bytes_mask) != (r.flags & Step::bytes_mask)) {
          throw "the two machines decode other frames";
        }
        const int next = states.of(f.next / pair_symbols, r.next / record_pair_symbols);
        table[static_cast<std::size_t>(p * record_pair_symbols + zeros * run_symbols + ones)] = {
            static_cast<std::uint16_t>(next * record_pair_symbols), f.bits,
            static_cast<std::uint8_t>((f.flags & (Step::bytes_mask | Step::gap)) |
                                      (r.flags & Step::after_byte) |
                                      (r.flags & Step::gap ? PairStep::silence : 0))};
      }
    }
  }
  return table;
}

}  // namespace pair_machine

inline constexpr int pair_states = pair_machine::states.count;

// The tables of a walk side by side, so that one register reaches them all: the machine of the
// pair, and the parts of the pair symbols that a run gives by its length, as the 0-run and as
// the 1-run. The parts go up to the longest run, which spares clamping each length, and are as
// wide as the rows they are added to, so that each addition takes its part straight from the
// table; only those of the short runs are ever in the cache.
struct WalkTables {
  decltype(pair_machine::make<pair_states>()) steps;
  std::array<std::size_t, longest_walked_run + 1> zero_symbol, one_symbol;
};

inline constexpr WalkTables walk_tables = [] {
  WalkTables tables{pair_machine::make<pair_states>(), {}, {}};
  for (std::uint32_t length = 0; length <= longest_walked_run; ++length) {
    tables.zero_symbol[length] = static_cast<std::size_t>(counted_cells(length) * run_symbols);
    tables.one_symbol[length] = static_cast<std::size_t>(cells(length));
  }
  return tables;
}();

}  // namespace ferrite
