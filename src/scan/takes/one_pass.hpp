// Takes that are one pass of the tape: the same recording given twice, a copy of it, or one
// converted from another (resampled, encoded again). Two passes of a tape drift apart by
// several milliseconds over a few seconds, for no motor turns the tape twice at one speed; a
// copy or a conversion keeps every record where the recording has it.
#pragma once

#include <cstddef>
#include <vector>

#include "scan/takes/merge.hpp"

namespace ferrite {

// Seconds by which the times of two takes' copies of the tape's records may differ, one against
// the other, for the takes still to be one pass: a resample keeps them within a millisecond,
// while passes drift 9 to 20 ms apart within 8 s.
inline constexpr double one_pass_drift = 0.003;

// For each take, the first take that is the same pass (own_pass where none is), from where the
// merge put their records.
std::vector<std::size_t> passes_of(const std::vector<Take>& takes, const Merge& merge);

}  // namespace ferrite
