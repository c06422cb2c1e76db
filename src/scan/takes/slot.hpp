// The tape as the merge builds it, a slot to a record: the alignment of each take fills the
// slots, and the verdicts judge each one.
#pragma once

#include <cstddef>
#include <vector>

namespace ferrite::merging {

// A record of the tape as merged so far.
struct Slot {
  // For each take, its records matched here.
  std::vector<std::vector<std::size_t>> copies;
  // On the time axis of the first take merged.
  double time;
};

}  // namespace ferrite::merging
