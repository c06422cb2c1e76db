/*
 * Decodes samples into an image and cuts it into records, then measures how those records sit in
 * the recording. One walk over the samples feeds a listener: runs that give cells extend the
 * current record, a silence closes it, and report totals are collected beside it. The two later
 * measures work from that finished decode, one on its reports and the other on the samples before
 * each start.
 */
#include "scan/sweep/records.hpp"

#include <algorithm>
#include <cmath>

namespace ferrite {

namespace {

// Follows the frames through the runs to find where each record's first start cell and last
// frame lie. Within a run the cells are spread evenly over its samples.
struct MapBuilder {
  // A record opens only when a frame completes, so a start cell whose frame never completes leaves
  // no record. Each later completed frame moves the end and length on.
  void run(const DecodedRun& run) {
    const auto edge = [&](int cells_in) {
      // The larger divisor keeps an edge inside the run. A run 2.6 cells long that counts as 3 is
      // split in three, so its third cell ends at the run's end; one 40 cells long that counts as
      // 10 puts its first cell a fortieth of the way in, not a tenth.
      const double cells = std::max(static_cast<double>(run.length) / samples_per_cell,
                                    static_cast<double>(run.cells));
      return run.start +
             static_cast<std::uint64_t>(static_cast<double>(run.length) * cells_in / cells + 0.5);
    };
    const RunFrames& frames = run.frames;
    if (frames.bytes != 0) {
      if (!open) {
        // A run that completes a frame from idle is a 1-run that began with its start cell.
        current = Record{frames.before == 0 ? run.start : frame_start, 0, run.bytes_before, 0};
        open = true;
      }
      current.end = edge(frames.end);
      current.length = run.bytes_after - current.offset;
    }
    // Stays after the block above, which needs the old start: one run can complete a frame and
    // begin the next.
    if (frames.start >= 0) frame_start = edge(frames.start);
  }

  // Does nothing when no record is open, so a silence before the first byte adds no empty record.
  void close() {
    if (open) records.push_back(current);
    open = false;
  }

  std::vector<Record> records;
  Record current;
  bool open = false;
  std::uint64_t frame_start = 0;
};

}  // namespace

namespace {

// Hears the walk for the map, the reports and, where there is one, the log.
struct DecodeListener {
  void every(std::uint64_t start, std::uint64_t length, int level) {
    if (log) log->runs.push_back({start, length, level});
  }
  void run(const DecodedRun& run) {
    map.run(run);
    if (log) log->decoded.push_back(run);
  }
  void silence(std::uint64_t) { map.close(); }
  void report(std::uint64_t total) { reports.push_back(total); }

  MapBuilder map;
  std::vector<std::uint64_t> reports;
  RunLog* log = nullptr;
};

Decode decode(std::span<const std::uint8_t> samples, int border, Polarity polarity, RunLog* log) {
  DecodeListener listener{{}, {}, log};
  RecordWalk walk{listener};
  walk_samples(samples, border, polarity, walk);
  // A recording can end without a closing silence; this keeps its last record.
  listener.map.close();
  return Decode{std::move(walk.image), std::move(listener.map.records),
                std::move(listener.reports)};
}

}  // namespace

Decode decode_records(std::span<const std::uint8_t> samples, int border, Polarity polarity) {
  return decode(samples, border, polarity, nullptr);
}

Decode decode_records(std::span<const std::uint8_t> samples, int border, Polarity polarity,
                      RunLog& log) {
  return decode(samples, border, polarity, &log);
}

std::vector<std::vector<std::size_t>> merged_in_report(const Decode& decode) {
  std::vector<std::vector<std::size_t>> groups;
  std::vector<std::size_t> group;
  for (std::size_t i = 0; i < decode.records.size(); ++i) {
    group.push_back(i);
    const Record& r = decode.records[i];
    const bool last = i + 1 == decode.records.size();
    // The search needs ascending totals, which holds because the image only grows. With records
    // ending at 100, 250 and 400 and reports at 250 and 400, the first two form a group and the
    // third, alone, is dropped.
    const bool reported =
        std::binary_search(decode.reports.begin(), decode.reports.end(), r.offset + r.length);
    if (last || reported) {
      if (group.size() > 1) groups.push_back(group);
      group.clear();
    }
  }
  return groups;
}

std::optional<double> lead_in_step(std::span<const std::uint8_t> samples, double start) {
  constexpr double cell = samples_per_cell;
  // Both windows must lie inside the samples, or the indices below would run out of range.
  if (start < (gap_cells + 1) * cell || start > static_cast<double>(samples.size())) {
    return std::nullopt;
  }
  const auto mean = [&](double from, double to) {
    const auto first = static_cast<std::size_t>(from), end = static_cast<std::size_t>(to);
    double sum = 0;
    for (std::size_t i = first; i < end; ++i) sum += samples[i];
    return sum / static_cast<double>(end - first);
  };
  return std::abs(mean(start - cell, start) - mean(start - (gap_cells + 1) * cell, start - cell));
}

std::optional<double> lead_in_step(std::span<const std::uint8_t> samples, const Decode& decode) {
  double sum = 0;
  std::size_t counted = 0;
  for (const Record& r : decode.records) {
    if (const auto step = lead_in_step(samples, static_cast<double>(r.start))) {
      sum += *step;
      ++counted;
    }
  }
  if (counted == 0) return std::nullopt;
  return sum / static_cast<double>(counted);
}

}  // namespace ferrite
