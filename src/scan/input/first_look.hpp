// A first look at each channel of a recording before it is prepared and swept: whether its signal
// runs at the lengths of a tape's cells anywhere. A stereo recording often holds the tape on one
// channel and noise, hum or silence on the other; that other channel's preparation and sweep cost
// more than the tape's (noise has an edge every few samples at every border) and cannot find the
// tape. It is left out only
// where the look is plain both ways: one channel holds tape in many stretches, the other in none,
// not even nearly. A weak or worn copy of the tape still runs at the cells' lengths in some
// stretches, and a recording of a mono deck holds the tape on both channels: both are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ferrite/level.hpp"
#include "scan/input/channels.hpp"

namespace ferrite::input {

// Samples in a stretch that the look weighs on its own at 44100 Hz: about 1.5 s.
inline constexpr std::size_t look_stretch = std::size_t{1} << 16;

// The look's lengths at a rate of the samples looked at, in samples: at 44100 Hz those the look
// was weighed at, at another rate the same lengths of time.
struct LookLengths {
  // Half the width, less the sample itself, of the smoothing and of the mean each sample is
  // weighed against.
  std::size_t smooth_half_width, mean_half_width;
  std::size_t stretch;
  // What a run of each length up to two and a half cells is: of one or two cells, and near a
  // whole number of them or halfway between; the last entry stands for every longer run.
  struct RunKind {
    bool in_cells, near, between;
  };
  std::vector<RunKind> run_kinds;
};
LookLengths lengths_at(double rate);

// Whether the look can be taken at the file's own rate, before it is resampled: from 44100 Hz,
// where a cell has at least as many samples as the look was weighed at, to 192 kHz. Below, a run
// of cells spans fewer samples than the look tells near a whole cell from halfway between by (a
// tenth of a cell is under a sample at 22050 Hz), and the smoothing a few samples wide would
// blur the cells; above, at rates no cassette needs, the look's lengths grow past what it holds
// in memory and in its sums. There the look is taken at 44100 Hz, on the prepared channels.
inline constexpr double highest_look_rate = 192000;
inline bool looks_at_own_rate(double rate) {
  return rate >= samples_per_second && rate <= highest_look_rate;
}

// What the look finds in one channel.
struct Look {
  // Stretches looked at, and of them those that run as a tape does.
  std::uint64_t stretches = 0;
  std::uint64_t tape_like = 0;
  // The highest share, in any stretch, of its samples that lie in runs of one or two cells.
  double most = 0;
  // The highest ratio, in any stretch, of its runs that fall near one or two cells to those that
  // fall halfway between (one added to the latter).
  double clustered = 0;

  // Adds what the look found in other stretches of the channel.
  void add(const Look& other);
};

// The look at one stretch of samples (any length; those of `lengths.stretch` in a recording) at
// the rate `lengths` are for, 44100 Hz where none are given.
Look look_at(std::span<const std::uint8_t> samples);
Look look_at(std::span<const std::uint8_t> samples, const LookLengths& lengths);
// Whether a channel with `tape_like` stretches that run as a tape does plainly holds tape: then
// it need be looked at no further.
bool plainly_tape(std::uint64_t tape_like);
// The look at each channel, its stretches on `cores` threads (0: as many as the machine has).
std::vector<Look> look_at(const Channels& channels, std::size_t cores);

// For each channel, whether it is to be left out: only where another plainly holds tape and it
// plainly holds none.
std::vector<bool> left_out(std::span<const Look> looks);
// The same from a look at each channel of a recording of more than one.
std::vector<bool> left_out(const Channels& channels, std::size_t cores);

// One line for the user, no newline: which channel (from 0) was left out and why; within 80
// columns after "ferrite-scan: ".
std::string left_out_text(std::size_t channel);

}  // namespace ferrite::input
