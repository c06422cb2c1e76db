/*
 * Decodes samples into an image and, in the same pass, notes where each record lies and at which
 * byte totals the report sees gaps. decode_records feeds one pipeline with three receivers, for
 * bytes, gaps and runs, and the runs become records as silences close them. merged_in_report then
 * sets the records against the gap totals, while lead_in_step goes back to the samples before a
 * record's start.
 */
#include "scan/sweep/records.hpp"

#include <algorithm>
#include <cmath>

namespace ferrite {

namespace {

// Takes the decoded bytes in place of the tape image writer.
struct ImageWriter {
  void putbyte(int byte) {
    if (byte < 0) return;
    image.push_back(static_cast<std::uint8_t>(byte));
    ++totalcount;
  }
  std::vector<std::uint8_t> image;
  std::uint64_t totalcount = 0;
};

struct ReportTotals {
  void operator()(const Gap& gap) { totals.push_back(gap.total); }
  std::vector<std::uint64_t> totals;
};

// Follows the frames through the runs to find where each record's first start cell and last
// frame lie. Within a run the cells are spread evenly over its samples.
struct MapBuilder {
  void run(const DecodedRun& run) {
    const auto edge = [&](int cells_in) {
      // A run longer than its counted cells keeps cells of true length, while a shorter one is
      // divided among them: at 1.8 cells counted as 2, the second still ends at the run's end.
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
    // This comes last because a run can end one frame and start the next, and the record opened
    // above needs the earlier start.
    if (frames.start >= 0) frame_start = edge(frames.start);
  }

  void silence(std::uint64_t) { close(); }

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

Decode decode_records(std::span<const std::uint8_t> samples, int border, Polarity polarity) {
  ImageWriter writer;
  ReportTotals report;
  MapBuilder map;
  auto timing = record_pipeline(writer, report, map);
  measure(samples, border, polarity, timing);
  // Keeps a record that the samples end in before any silence closes it.
  map.close();
  return Decode{std::move(writer.image), std::move(map.records), std::move(report.totals)};
}

std::vector<std::vector<std::size_t>> merged_in_report(const Decode& decode) {
  std::vector<std::vector<std::size_t>> groups;
  std::vector<std::size_t> group;
  for (std::size_t i = 0; i < decode.records.size(); ++i) {
    group.push_back(i);
    const Record& r = decode.records[i];
    const bool last = i + 1 == decode.records.size();
    // The search needs the totals in ascending order. With records ending at bytes 100, 250 and
    // 400 and gaps at 250 and 400, the first two form a group and the third, being alone, is
    // dropped.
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
  if (start < (gap_cells + 1) * cell || start > static_cast<double>(samples.size())) {
    return std::nullopt;
  }
  const auto mean = [&](double from, double to) {
    const auto first = static_cast<std::size_t>(from), end = static_cast<std::size_t>(to);
    double sum = 0;
    for (std::size_t i = first; i < end; ++i) sum += samples[i];
    return sum / static_cast<double>(end - first);
  };
  // Compares the last cell before the start with the gap_cells before it, whichever is higher.
  return std::abs(mean(start - cell, start) - mean(start - (gap_cells + 1) * cell, start - cell));
}

std::optional<double> lead_in_step(std::span<const std::uint8_t> samples, const Decode& decode) {
  double sum = 0;
  std::size_t counted = 0;
  for (const Record& r : decode.records) {
    // Records without enough samples before them are left out of the mean, not counted as 0.
    if (const auto step = lead_in_step(samples, static_cast<double>(r.start))) {
      sum += *step;
      ++counted;
    }
  }
  if (counted == 0) return std::nullopt;
  return sum / static_cast<double>(counted);
}

}  // namespace ferrite
