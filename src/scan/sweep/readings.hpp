// Every reading of each record of the map: by every border of the samples as they are and by
// the restored samples, in the polarity chosen, each with what backs it, and the one the image
// holds.
#pragma once

#include <cstdint>
#include <vector>

#include "scan/sweep/evidence.hpp"
#include "scan/sweep/records.hpp"
#include "scan/sweep/signal.hpp"

namespace ferrite {

struct RecordEvidence {
  // Of an accepted length, each with other bytes; empty when no reading has such a length.
  std::vector<Reading> readings;
  Judgement judgement;
  // The bytes of the best reading, and where they were read.
  std::vector<std::uint8_t> bytes;
  Preparation preparation = Preparation::plain;
  int border = 0;
};

// The readings of each record of `decode`, the decode of `chosen` at its choice, by `plain` and
// `restored`, the two preparations of its channel. The samples as they are give none when
// `plain_counts` is false: a tape so far off its speed that they cannot read a record right.
std::vector<RecordEvidence> weigh(const Signal& chosen, const Decode& decode, const Signal& plain,
                                  const Signal& restored, Polarity polarity, bool plain_counts);

}  // namespace ferrite
