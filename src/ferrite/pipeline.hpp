// The conversion itself: the stages wired from the samples to the tape image.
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

// The stages from the cell timing on, feeding `writer` (anything with a putbyte and a
// totalcount) and `report`. They nest by value, so that the state of every one of them lies at
// a fixed place in one object rather than behind a chain of references that each run would
// follow.
template <class Writer, class Report>
auto cell_pipeline(Writer& writer, Report& report) {
  using Frames = FrameDecoder<Writer&>;
  using Gaps = GapReport<Frames, Report&>;
  return CellTiming<Gaps>{Gaps{Frames{writer}, writer.totalcount, report}};
}

// Decodes the whole recording: every byte goes to `writer`, which is flushed at the end, and
// every gap to `report`.
template <class Writer, class Report>
void decode(LevelReader& reader, Writer& writer, Report& report) {
  auto timing = cell_pipeline(writer, report);
  measure_runs(reader, timing);
  writer.putbyte(-1);
}

}  // namespace ferrite
