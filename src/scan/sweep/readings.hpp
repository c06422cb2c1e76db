// Every reading of each record of the map: by every border of the samples as they are and by
// the restored samples, in the polarity chosen, each with what backs it, and the one the image
// holds.
#pragma once

#include <cstdint>
#include <vector>

#include "scan/sweep/damage.hpp"
#include "scan/sweep/evidence.hpp"
#include "scan/sweep/map.hpp"
#include "scan/sweep/records.hpp"
#include "scan/sweep/signal.hpp"

namespace ferrite {

struct RecordEvidence {
  // Of an accepted length, each with other bytes; empty when no reading has such a length.
  std::vector<WeighedReading> readings;
  Judgement judgement;
  // The bytes of the record: at each byte, the value of the reading of the best one's length
  // that is backed best there where it stands, else the best reading's own.
  std::vector<std::uint8_t> bytes;
  // Where the best reading was read.
  Preparation preparation = Preparation::plain;
  int border = 0;
  // For each of `bytes`, whether it is backed: read firmly, or alike by a wide plateau of
  // borders, where the recording holds its signal, with no other value there backed nearly as
  // well.
  std::vector<bool> backed;
  // The stretches of bytes not backed, in order.
  std::vector<Doubt> doubts;
  // Where the bytes were put together from more than one reading, which gave which.
  std::vector<Part> parts;
  // At each byte not backed, the value each reading of the record's length gives there and
  // whether it backs that value: what a person weighs beside the one the image holds.
  // Eight bytes each, for a long recording's doubtful bytes hold a million of them: a record
  // is far shorter than 2^32 bytes, and has at most a reading for each border of each
  // preparation.
  struct Other {
    std::uint32_t byte = 0;
    // Of `readings`.
    std::uint16_t reading = 0;
    std::uint8_t value = 0;
    bool backed = false;
  };
  std::vector<Other> others;

  // Every byte backed, and no reading of another length backed nearly as well.
  bool stands() const { return judgement.stands; }
};

// The readings of each record of `decode`, the decode of `chosen` at its choice, by `plain` and
// `restored`, the two preparations of its channel. The samples as they are give none when
// `plain_counts` is false: a tape so far off its speed that they cannot read a record right.
// `damage` is what was found in each record's span of `plain`, whose faults put bytes in doubt.
// Runs on `cores` threads (0: as many as the machine has); the evidence is the same on any.
std::vector<RecordEvidence> weigh(const Signal& chosen, const Decode& decode, const Signal& plain,
                                  const Signal& restored, Polarity polarity, bool plain_counts,
                                  std::span<const RecordDamage> damage, std::size_t cores = 0);

}  // namespace ferrite
