// Test-side synthesizer: turns records of bytes into a recording, raw unsigned 8-bit samples
// at 44100 Hz, as a tape recorder would give them back.
#pragma once

#include <cstdint>
#include <vector>

namespace ferrite::test {

using Bytes = std::vector<std::uint8_t>;

struct Tape {
  // 0-cells of silence before the first record and after each one.
  int lead_cells = 40;
  int gap_cells = 40;
  // Playback speed against the nominal 2400 cells per second.
  double speed = 1.0;
  // Largest shift of a cell edge, in samples, drawn afresh for every edge.
  double jitter = 0;
  // 1-cells lie at centre - amplitude, 0-cells at centre + amplitude, silence at centre.
  int centre = 128;
  int amplitude = 100;
  // Largest deviation of a sample, drawn afresh for every sample.
  int noise = 0;
  std::uint32_t seed = 1;
};

// Each byte is a start cell of value 1, eight data cells least significant bit first, each
// the inverse of its bit, and an idle 0-cell; each record is followed by a silent gap.
Bytes synthesize(const std::vector<Bytes>& records, const Tape& tape = {});

// Bytes drawn from a generator seeded with `seed`.
Bytes random_bytes(std::size_t n, std::uint32_t seed);

}  // namespace ferrite::test
