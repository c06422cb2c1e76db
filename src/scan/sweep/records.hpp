// Records found by their silence: the bytes ferrite decodes, cut where the tape falls silent.
//
// ferrite's gap report counts a run as at most ten cells, so the silence after a record whose
// last byte has bit 7 set (a 0 data cell, which opens that silence) never reaches ten idle
// 0-cells there, and two records read as one. Here each run's idle 0-cells are counted on its
// true length instead, so every silence ends a record; the bytes are ferrite's own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ferrite/pipeline.hpp"
#include "scan/sweep/polarity.hpp"

namespace ferrite {

// A 0-run supplies at most data_cells data cells before its idle ones, so counting this many of
// its cells settles whether it holds a silence.
inline constexpr int most_counted_cells = gap_cells + data_cells;

// Cells in a run of `length` samples, rounded as the cell timing rounds, up to
// most_counted_cells.
constexpr int counted_cells(std::uint64_t length) {
  return cells_up_to(length, most_counted_cells);
}

// What a run that gave cells did, for a map of where each record lies.
struct DecodedRun {
  std::uint64_t start, length;
  int level;
  // The cells the run gave, and what they did to the frames.
  int cells;
  RunFrames frames;
  // Bytes decoded before and after it.
  std::uint64_t bytes_before, bytes_after;
};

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

// One record: where it lies in the decoded samples and in the image.
struct Record {
  // The first sample of its first start cell, and the sample after its last frame.
  std::uint64_t start = 0, end = 0;
  // Its first byte in the image, and its bytes.
  std::uint64_t offset = 0, length = 0;

  bool is_accepted() const { return accepted_record(length); }
  bool operator==(const Record&) const = default;
};

// Everything one decode of a recording gives.
struct Decode {
  // The tape image ferrite writes.
  std::vector<std::uint8_t> image;
  // The records found by their silence, every byte of the image in one of them.
  std::vector<Record> records;
  // The totals ferrite prints at its gap reports, in order.
  std::vector<std::uint64_t> reports;
};

// Decodes `samples` as ferrite decodes a file of them with `border`, or a file of 255 - s when
// `polarity` is inverted.
Decode decode_records(std::span<const std::uint8_t> samples, int border, Polarity polarity);

// The records of the decode that ferrite's report runs together: each group is the indices of
// two or more neighbouring records that no report parts. A last record after which the
// recording ends too soon for a report is not a group.
std::vector<std::vector<std::size_t>> merged_in_report(const Decode& decode);

// How far the samples of the cell before each record's first start cell lie, on average, from
// those of the ten cells before that. A tape's record begins where the signal leaves the
// silence, so this is near 0 for a decode in the tape's own polarity; a decode of the other
// polarity can find as many records of the same lengths, every frame a cell out of step, and
// then that cell holds a full level of the signal. None when no record has ten cells before it.
std::optional<double> lead_in_step(std::span<const std::uint8_t> samples, const Decode& decode);
// The same for one record whose first start cell begins at sample `start`.
std::optional<double> lead_in_step(std::span<const std::uint8_t> samples, double start);

}  // namespace ferrite
