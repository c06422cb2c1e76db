// The sweep: a recording decoded with every border, as recorded and inverted, on the
// converter's core, on all cores. Only borders whose runs differ need decodes of their own:
// a few spread over the range are decoded first, and between two of them every border that
// could give other cells (see same_cells.hpp) until each border is decoded or shown to decode
// as a neighbour does.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "scan/sweep/fingerprint.hpp"
#include "scan/sweep/polarity.hpp"

namespace ferrite {

// Borders below 1 or above 255 put every sample on one side; these are all that can differ.
inline constexpr int first_border = 1;
inline constexpr int last_border = 255;

// What ferrite reports when it decodes a recording with one border.
struct Score {
  // Bytes in the tape image.
  std::uint64_t bytes = 0;
  // Gap reports.
  std::uint64_t gaps = 0;
  // Reports of a record of an accepted length other than 0.
  std::uint64_t accepted = 0;
  // Reports with an error.
  std::uint64_t rejected = 0;

  bool operator==(const Score&) const = default;
};

// Records found by their silence, by whether their length is one a tape holds.
struct Tally {
  std::uint64_t accepted = 0;
  std::uint64_t rejected = 0;

  bool operator==(const Tally&) const = default;
};

struct Counts {
  Score report;
  Tally records;

  bool operator==(const Counts&) const = default;
};

// The records of an accepted length that one border finds by their silence, in order. Borders
// that find the same records at the same samples share one list: the restored samples, which
// hold two levels, give one list at every border, and many neighbouring borders of the samples
// as they are give their neighbour's.
using Fingerprints = std::shared_ptr<const std::vector<Fingerprint>>;

struct Sweep {
  // Samples of each value.
  std::array<std::uint64_t, 256> histogram{};
  // By polarity, then by border (first_border to last_border; 0 unused).
  std::array<std::array<Counts, 256>, 2> counts{};
  // The fingerprints of each border, by polarity, then by border (none where it finds no record
  // of an accepted length).
  std::array<std::array<Fingerprints, 256>, 2> fingerprints{};
  // The borders, as recorded, that were decoded one by one, each also inverted (256 - b): every
  // other gives the same runs, cell for cell, as one that was.
  std::array<bool, 256> decoded{};

  const Counts& at(Polarity polarity, int border) const {
    return counts[polarity][static_cast<std::size_t>(border)];
  }
  std::span<const Fingerprint> found(Polarity polarity, int border) const {
    const Fingerprints& list = fingerprints[polarity][static_cast<std::size_t>(border)];
    return list ? std::span(*list) : std::span<const Fingerprint>();
  }
};

// Hears, on the calling thread, how many of how many decodes are done.
using Progress = std::function<void(std::size_t done, std::size_t total)>;

// Which borders a sweep decodes one by one: each that gives other runs than its neighbour (a
// value of the samples lies between them), or only those that give other cells.
enum class Borders { every, as_needed };

// Every border for both polarities, on `cores` threads (0: as many as the machine has; the
// calling thread alone where no other can be had). Either way of choosing the borders to decode
// gives the same counts and fingerprints.
Sweep sweep(std::span<const std::uint8_t> samples, const Progress& progress, std::size_t cores = 0,
            Borders borders = Borders::as_needed);

}  // namespace ferrite
