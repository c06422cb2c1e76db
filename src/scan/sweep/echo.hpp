// Echoes: print-through. Tape wound on a reel copies each record faintly onto the layer beside
// it, and a recorder's automatic gain lifts that copy, in the leader and the gaps, to a level a
// decoder reads: the image would hold a record twice. The copy comes a turn of the reel before
// its record (a second or two), reads as its bytes, and stays at a fraction of its level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ferrite {

// A record and what tells an echo of it.
struct EchoCandidate {
  // Seconds in the recording.
  double start;
  std::span<const std::uint8_t> bytes;
  // Its signal's level (see level_of in signal_faults.hpp).
  double level;
};

// How far before its record an echo lies, in seconds: a turn of a cassette's reel.
inline constexpr double echo_earliest = 0.5, echo_latest = 3.0;
// An echo's level stays below this share of the level of the other records, however the gain
// lifts it (to about half, where it lifts the echo in the gaps and lowers the records).
inline constexpr double echo_level_share = 0.75;
// The share of an echo's bytes that read as its record's: a copy read through the noise.
inline constexpr double echo_alike_share = 0.9;

// For each record, whether it is an echo of one after it.
std::vector<bool> find_echoes(const std::vector<EchoCandidate>& records);

}  // namespace ferrite
