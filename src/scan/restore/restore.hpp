// The restored preparation of a recording: the tape signal rebuilt from its edges.
//
// What a deck and a sound card do to the signal (a weak low end that lets every long run droop
// towards the centre, a level that fades along the tape, hum, clicks, a motor that runs fast or
// slow) moves the samples, but not the steep edges between cells. So the edges are found from
// the slope, and the signal is written anew as two clean levels between them, with each edge
// put back at its time for a tape played at the nominal 2400 cells per second.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "scan/input/temporary_file.hpp"

namespace ferrite {

// The two levels of the restored signal, as far apart as the samples go: every border from 1
// to 255 lies between them.
inline constexpr std::uint8_t restored_low = 0;
inline constexpr std::uint8_t restored_high = 255;

struct Restored {
  // The tape signal rebuilt from its edges, unsigned 8-bit at 44100 Hz, with a cell of 18.375
  // samples (speed corrected where needed). A rise of the recording is a rise here, so the
  // polarity is that of the recording. The leader and the gaps hold the level of the 0-cells,
  // whatever the recording let them decay to, so that they read as 0-cells in the tape's own
  // polarity.
  std::vector<std::uint8_t> samples;
  // Tape speed measured against the nominal 2400 cells per second: 1.058 is 5.8 % fast. For a
  // speed that drifts, its mean over the tape.
  double speed = 1;
  // True when the samples were put right for that speed.
  bool corrected = false;
  // The speed along the tape, one value for each block_samples (4096) samples of the recording,
  // as the cell length was measured and smoothed there; empty when there were no runs to
  // measure it by. Kept for the picture of the tape: a tiny share of the samples.
  std::vector<float> speeds;

  // The position in the samples given to restore() of a position in `samples` (the identity
  // when not corrected), so that times stay those of the recording.
  double source_position(double restored_position) const;

  // When corrected: the time map, piecewise linear between knots at increasing positions, the
  // first at 0 in both. Empty otherwise.
  struct Knot {
    double restored;
    double source;
  };
  std::vector<Knot> knots;
};

// Restored samples, which hold only restored_low and restored_high, eight to a byte in a
// temporary file: a recording's restored samples take no memory while they wait to be read
// again, and an eighth of the disk.
struct PackedLevels {
  std::optional<input::TemporaryFile> bits;
  std::size_t length = 0;
};
PackedLevels pack_levels(std::span<const std::uint8_t> samples);
std::vector<std::uint8_t> unpack_levels(const PackedLevels& packed);

// The input is one channel as ferrite reads it: unsigned 8-bit samples at 44100 Hz, in either
// polarity. Runs on `cores` threads (0: as many as the machine has), the calling thread among
// them; the samples are the same on any number.
Restored restore(std::span<const std::uint8_t> samples, std::size_t cores = 0);

}  // namespace ferrite
