// The pairs of runs of a block that the sweep's walks take. Neither machine takes a cell from a
// run shorter than no_cell, so a pair of two such runs changes nothing in either polarity: as
// recorded it leaves the state as it is; inverted, the 1-run before it goes with the 0-run
// after it. Noise near a level of the signal is mostly such runs, and they are left out before
// the walks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ferrite/level.hpp"
#include "ferrite/run_block.hpp"

namespace ferrite {

inline constexpr std::uint32_t no_cell = shortest_run(1);

struct KeptPairs {
  // The pairs of a block: those of the runs that end in it and of two empty runs after them,
  // and room for a kernel that writes eight at a time.
  static constexpr std::size_t most = (block_samples + edge_slack) / 2 + 2 + 8;
  // Each pair's lengths: its 0-run's in the low 16 bits, its 1-run's above them.
  std::array<std::uint32_t, most> lengths;
  // Which pair of the block's runs each is.
  std::array<std::uint32_t, most> pairs;
};

inline constexpr std::uint32_t kept_length_mask = 0xffff;
// The longest run a pair may have: lengths are compared as signed 16-bit numbers.
inline constexpr std::uint32_t longest_kept_run = 0x7fff;

// Keeps the pairs of runs between positions[0], positions[1], ..., `pairs` of them, but for
// those of two runs without a cell, and returns how many it kept. The last is always kept, as
// the inverted walk leaves only its last run to the next block.
using PairKeeper = std::size_t (*)(const std::int32_t* positions, std::size_t pairs,
                                   KeptPairs& kept);

// Every way this machine can run, the fastest first; they all keep the same pairs.
std::span<const PairKeeper> pair_keepers();

}  // namespace ferrite
