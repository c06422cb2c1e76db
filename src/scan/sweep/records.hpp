// Records found by their silence: the bytes ferrite decodes, cut where the tape falls silent.
//
// ferrite's gap report counts a run as at most ten cells, so the silence after a record whose
// last byte has bit 7 set (a 0 data cell, which opens that silence) never reaches ten idle
// 0-cells there, and two records read as one. Here each run's idle 0-cells are counted on its
// true length instead, so every silence ends a record; the bytes are ferrite's own. Both come
// from the pair machine that the sweep runs (record_walk.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "scan/sweep/polarity.hpp"
#include "scan/sweep/record_walk.hpp"

namespace ferrite {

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

// Every run that one decode took, for the margins of a record read again (margin.hpp).
struct RunLog {
  struct Run {
    std::uint64_t start, length;
    int level;

    bool operator==(const Run&) const = default;
  };
  // Every run, flicker too, and those that gave cells with what they did.
  std::vector<Run> runs;
  std::vector<DecodedRun> decoded;
};

// Decodes `samples` as ferrite decodes a file of them with `border`, or a file of 255 - s when
// `polarity` is inverted; with `log`, keeps every run of the decode there too.
Decode decode_records(std::span<const std::uint8_t> samples, int border, Polarity polarity);
Decode decode_records(std::span<const std::uint8_t> samples, int border, Polarity polarity,
                      RunLog& log);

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
