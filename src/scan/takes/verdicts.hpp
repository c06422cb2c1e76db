// The verdicts: from the copies that the takes hold of a record of the tape, the bytes the
// image takes and how well the takes support them; and the rank of the takes, which picks the
// take merged first, whose copies settle ties.
#pragma once

#include <cstddef>
#include <vector>

#include "scan/takes/likeness.hpp"
#include "scan/takes/merge.hpp"
#include "scan/takes/slot.hpp"

namespace ferrite::merging {

// The merged record that the slot's copies make, with its verdict.
MergedRecord decide(const std::vector<Take>& takes, Slot&& slot);

// Takes that may stand first: more records of accepted length, then more bytes in them, then
// more bytes, then more records, and among takes alike in all that, what they hold decides
// (their times too), so that the order the takes are given in does not.
struct Rank {
  std::size_t whole = 0, whole_bytes = 0, bytes = 0, records = 0, content = 0;

  Rank(const Take& take, const std::vector<Item>& items);
  bool operator<(const Rank& o) const;
};

}  // namespace ferrite::merging
