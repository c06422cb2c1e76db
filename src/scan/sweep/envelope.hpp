// The level of a recording along its time, block by block: small enough to keep for a tape of
// any length, and enough to see where the signal fades, drops out or falls silent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ferrite {

struct Envelope {
  // Samples (at 44100 Hz) per block: some 46 ms, a few hundred cells.
  static constexpr std::size_t block = 2048;

  // For each block, the mean of its samples below the block's mean and of those above it: the
  // two levels of the tape signal where it holds one, drawn together towards the middle where
  // the signal fades. Clicks, a sample or two, hardly move them.
  struct Level {
    std::uint8_t low, high;
  };
  std::vector<Level> levels;
};

Envelope envelope_of(std::span<const std::uint8_t> samples);

}  // namespace ferrite
