// One pass of the sweep over a recording in memory, on the converter's core: the edges of each
// block found into an array of positions, the pairs of runs that could change anything kept
// (kept_pairs.hpp), then two walks over them, the signal as recorded and inverted, each with the
// pair machine (pair_machine.hpp) that only counts and fingerprints.
//
// The inverted signal, 255 - s, is below border 256 - b exactly where the signal as recorded is
// at or above b: the same runs with the other level. So the inverted walk pairs each 1-run with
// the 0-run after it where the walk as recorded pairs each 0-run with the 1-run after it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "scan/sweep/fingerprint.hpp"
#include "scan/sweep/kept_pairs.hpp"
#include "scan/sweep/pair_machine.hpp"
#include "scan/sweep/sweep.hpp"

namespace ferrite {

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
