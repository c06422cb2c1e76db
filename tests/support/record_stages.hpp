// The record finder on the converter's stages: the cell timing, the gap report and the frame
// decoder of the converter (ferrite/), with the silences counted beside them on the runs' true
// lengths. The reference that the pair machine's walks (scan/sweep/record_walk.hpp,
// scan/sweep/border_pass.hpp) are held to, run by run.
#pragma once

#include <cstdint>
#include <span>

#include "ferrite/pipeline.hpp"
#include "scan/sweep/pair_machine.hpp"
#include "scan/sweep/polarity.hpp"
#include "scan/sweep/record_walk.hpp"

namespace ferrite::test {

// Sits where the cell timing sits and hands the runs on exactly as it does, to `gaps` (a
// GapReport, whose frame decoder it watches), and tells `records` of every run that gives
// cells and of every silence: gap_cells idle 0-cells in a row, counted on the runs' true
// lengths.
template <class Gaps, class Records>
struct RecordTiming {
  RecordTiming(Gaps gaps, const std::uint64_t& totalcount, Records records)
      : gaps(static_cast<Gaps>(gaps)),
        totalcount(totalcount),
        records(static_cast<Records>(records)) {}

  void putint(std::uint64_t length, int level) {
    const std::uint64_t start = position;
    position += length;
    const int n = cells(length);
    if (n == 0) return;
    const std::uint64_t bytes = totalcount;
    const RunFrames frames = gaps.putbits(level, n);
    records.run(DecodedRun{start, length, level, n, frames, bytes, totalcount});
    if (frames.taken != 0) silence = 0;
    if (level == 0) {
      const auto idle = static_cast<std::uint64_t>(counted_cells(length) - frames.taken);
      if (silence < gap_cells && silence + idle >= gap_cells) records.silence(totalcount);
      silence += idle;
    }
  }

  Gaps gaps;
  const std::uint64_t& totalcount;
  Records records;
  // Samples handed over so far.
  std::uint64_t position = 0;
  // Idle 0-cells in a row, counted on the runs' true lengths.
  std::uint64_t silence = 0;
};

// The pipeline of the converter from the cell timing on, with the record finder beside it.
template <class Writer, class Report, class Records>
auto record_pipeline(Writer& writer, Report& report, Records& records) {
  using Frames = FrameDecoder<Writer&>;
  using Gaps = GapReport<Frames, Report&>;
  return RecordTiming<Gaps, Records&>{Gaps{Frames{writer}, writer.totalcount, report},
                                      writer.totalcount, records};
}

// Hands each run on with the other level. The inverted signal, 255 - s, is below border 256 - b
// exactly where the signal as recorded is at or above b: the same runs with the other level.
// (Where one of the two begins with an empty run the other does not; an empty run gives no cell.)
template <class Timing>
struct Flipped {
  void putint(std::uint64_t length, int level) { timing.putint(length, level ^ 1); }
  Timing timing;
};

// Reads `samples` as the converter reads a file, with `border`, and hands the runs to
// `timing`; the run in progress at the end is handed over too.
template <class Timing>
void measure(std::span<const std::uint8_t> samples, int border, Timing& timing) {
  LevelReader reader{samples, border};
  measure_runs(reader, timing);
}

// The same for `border` on `polarity`: the runs of 255 - s as the runs of s with the other level.
template <class Timing>
void measure(std::span<const std::uint8_t> samples, int border, Polarity polarity, Timing& timing) {
  if (polarity == inverted) {
    Flipped<Timing&> flipped{timing};
    measure(samples, Setting{polarity, border}.recorded_border(), flipped);
  } else {
    measure(samples, border, timing);
  }
}

}  // namespace ferrite::test
