// One pass of the sweep over a recording in memory, on the converter's core: the edges of each
// block found into an array of positions, the pairs of runs that could change anything kept
// (kept_pairs.hpp), then two walks over them, the signal as recorded and inverted, each with two
// state machines over pairs of runs that only count, run as one.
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
#include "scan/sweep/fingerprint.hpp"
#include "scan/sweep/kept_pairs.hpp"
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

// The bytes a walk keeps before it hashes them: those since the last silence, up to this many
// once a block's runs are walked, and the bytes of the next block's runs, at most two a pair and
// the two that the last pair stores.
inline constexpr std::size_t hashed_beyond = 4096;
inline constexpr std::size_t kept_room = hashed_beyond + block_samples + 8;
static_assert(kept_room >= hashed_beyond + 2 * (block_samples / 2 + 2) + sizeof(std::uint32_t));

// One walk's two machines, what they have counted, and the fingerprints of the records of an
// accepted length it has found.
struct Walk {
  // The start of the pair of machines' current row.
  std::size_t row = 0;
  // The bytes decoded are `hashed` and then the `held` bytes of `kept`, which follow the last
  // silence; `hash` is that of the bytes since the last silence up to `kept`. After them `kept`
  // holds the byte in progress, and zeros.
  std::uint64_t hashed = 0;
  std::size_t held = 0;
  std::uint64_t hash = hash_seed;
  // Bytes at ferrite's previous gap and at the previous silence, and where the run of that
  // silence ended.
  std::uint64_t old = 0, last = 0;
  std::uint64_t begin = 0;
  Score score;
  Tally tally;
  std::vector<Fingerprint> fingerprints;
  std::array<std::uint8_t, kept_room> kept{};

  std::uint64_t bytes() const { return hashed + held; }

  // Takes a gap of ferrite's report or a silence, or both, that `step` gives at a pair
  // whose `completed` bytes are the last that `kept` holds; the run in which a silence lies
  // ends at `end`. Inline: a call would clobber the registers that hold the walks.
  void events(PairStep step, unsigned completed, std::uint64_t end) {
    // The report gives the bytes before the pair.
    const std::uint64_t bytes = this->bytes() - completed;
    if (step.flags & Step::gap) {
      ++score.gaps;
      score.accepted += accepted_record(bytes - old);
      score.rejected += !accepted(bytes - old);
      old = bytes;
    }
    if (step.flags & PairStep::silence) {
      // The byte that the 0-run completes before the silence belongs to the record it ends.
      const unsigned before = step.flags & Step::after_byte ? 1 : 0;
      const std::uint64_t total = bytes + before;
      tally.accepted += accepted_record(total - last);
      tally.rejected += !accepted(total - last);
      const std::size_t split = held - completed + before;
      if (accepted_record(total - last)) {
        fingerprints.push_back({begin, end, total - last, hash_on(hash, {kept.data(), split})});
      }
      // The bytes after the split move to the front, with the byte in progress (none, after a
      // silence) and the zeros after it.
      std::copy(kept.begin() + static_cast<std::ptrdiff_t>(split),
                kept.begin() + static_cast<std::ptrdiff_t>(held + sizeof(std::uint32_t)),
                kept.begin());
      hashed += split;
      held -= split;
      hash = hash_seed;
      last = total;
      begin = end;
    }
  }
  // Hashes the bytes kept once there are more than hashed_beyond of them.
  void fold() {
    if (held <= hashed_beyond) return;
    hash = hash_on(hash, {kept.data(), held});
    std::copy_n(kept.begin() + static_cast<std::ptrdiff_t>(held), sizeof(std::uint32_t),
                kept.begin());
    hashed += held;
    held = 0;
  }
  // The bytes after the last silence are a record too, though nothing follows them: `end` is
  // the end of the recording.
  Counts counts() const;
  void finish(std::uint64_t end);
};

static_assert(longest_walked_run <= longest_kept_run);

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

  // After finish(): the fingerprints each border found, in the same order, handed over.
  std::vector<std::array<std::vector<Fingerprint>, 2>> take_fingerprints();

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
  KeptPairs kept;
  PairKeeper keep = pair_keepers().front();
};

}  // namespace ferrite
