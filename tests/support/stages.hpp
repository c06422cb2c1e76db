// The stages of the converter wired from the samples to the tape image, a run at a time, as the
// tests and the stages benchmark run them: held, like the converter's own loop
// (ferrite/core.hpp), to the per-sample rules in reference.cpp.
#pragma once

#include "ferrite/frame.hpp"
#include "ferrite/gap.hpp"
#include "ferrite/level.hpp"
#include "ferrite/pipeline.hpp"

namespace ferrite::test {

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

}  // namespace ferrite::test
