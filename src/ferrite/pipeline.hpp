// The stages of the converter: the samples split into the runs that the cell timing takes
// (here), and the stages that take them on to the bytes and the gaps (frame.hpp, gap.hpp).
#pragma once

#include <cstdint>

#include "ferrite/frame.hpp"
#include "ferrite/gap.hpp"
#include "ferrite/level.hpp"

namespace ferrite {

// Splits the samples into runs of equal level and hands each to the cell timing. Runs
// alternate in level and the first is of level 0, even when it is empty (the input starts
// below border, or is empty); the run in progress at the end of input is handed over too.
template <class Timing>
void measure_runs(LevelReader& reader, Timing& timing) {
  int level = 0;
  std::uint64_t start = 0;
  while (reader.getruns(level, start, timing)) {
  }
  timing.putint(reader.taken() - start, level);
}

}  // namespace ferrite
