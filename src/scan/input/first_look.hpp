// A first look at each channel of a recording before it is swept: whether its signal runs at the
// lengths of a tape's cells anywhere. A stereo recording often holds the tape on one channel and
// noise, hum or silence on the other; that other channel's sweep costs more than the tape's (noise
// has an edge every few samples at every border) and cannot find the tape. It is left out only
// where the look is plain both ways: one channel holds tape in many stretches, the other in none,
// not even nearly. A weak or worn copy of the tape still runs at the cells' lengths in some
// stretches, and a recording of a mono deck holds the tape on both channels: both are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "scan/input/channels.hpp"

namespace ferrite::input {

// Samples in a stretch that the look weighs on its own: about 1.5 s.
inline constexpr std::size_t look_stretch = std::size_t{1} << 16;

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
};

// The look at one stretch of samples (any length; those of look_stretch in a recording).
Look look_at(std::span<const std::uint8_t> samples);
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
