/*
 * Decodes a stretch of samples again and measures how near its last record came to other counts of
 * cells. read_record passes over the stretch twice, once for the bytes and once into RunList for
 * the run lengths, and matches the two by sample positions counted from the start of the stretch.
 * The margin starts at 1/2, and run_margin can only lower it, group by group.
 */
#include "scan/sweep/margin.hpp"

#include <algorithm>
#include <vector>

namespace ferrite {

namespace {

// Every run as the cell timing is handed it, flicker and all.
struct RunList {
  struct Run {
    std::uint64_t start, length;
    int level;
  };
  void putint(std::uint64_t length, int level) {
    runs.push_back({position, length, level});
    position += length;
  }
  std::vector<Run> runs;
  std::uint64_t position = 0;
};

}  // namespace

double run_margin(int cells, std::uint64_t shortest, std::uint64_t longest) {
  const double low = static_cast<double>(shortest) / samples_per_cell;
  const double high = static_cast<double>(longest) / samples_per_cell;
  const double floor = cells - 0.5, ceiling = cells + 0.5;
  if (cells >= max_run_cells) return std::clamp(low - floor, 0.0, 0.5);
  if (high < floor || low > ceiling) return 0;
  // For 3 cells and lengths from 2.9 to 3.2 cells, the distances are 0.4 and 0.3, so the margin is
  // 0.3.
  return std::clamp(std::min(low - floor, ceiling - high), 0.0, 0.5);
}

std::optional<RecordReading> read_record(std::span<const std::uint8_t> samples, int border,
                                         Polarity polarity, std::uint64_t begin,
                                         std::uint64_t end) {
  end = std::min<std::uint64_t>(end, samples.size());
  if (begin >= end) return std::nullopt;
  const auto stretch = samples.subspan(begin, end - begin);
  const Decode decode = decode_records(stretch, border, polarity);
  if (decode.records.empty()) return std::nullopt;
  const Record& record = decode.records.back();

  RunList list;
  measure(stretch, border, polarity, list);
  const auto& runs = list.runs;
  RecordReading reading;
  reading.bytes.assign(
      decode.image.begin() + static_cast<std::ptrdiff_t>(record.offset),
      decode.image.begin() + static_cast<std::ptrdiff_t>(record.offset + record.length));
  reading.margin = 0.5;
  // The record's start counts from the stretch, so `begin` turns it into a position in `samples`.
  reading.start = begin + record.start;
  // Runs that give cells, taken together with those of their level that only flicker parts
  // them from.
  const auto gives = [&](std::size_t i) { return cells(runs[i].length) != 0; };
  std::size_t i = 0;
  std::uint64_t before = 0;  // where the group before the next ended
  while (i < runs.size()) {
    if (!gives(i)) {
      ++i;
      continue;
    }
    std::size_t last = i;
    int count = cells(runs[i].length);
    std::uint64_t shortest = runs[i].length;
    for (std::size_t j = i + 1; j < runs.size(); ++j) {
      if (!gives(j)) continue;
      if (runs[j].level != runs[i].level) break;
      last = j;
      // Counts are summed run by run: two pieces of 1.4 cells that each read as 1 give 2 for a
      // length of 2.8, which run_margin scores 0.
      count += cells(runs[j].length);
      shortest += runs[j].length;
    }
    const std::uint64_t first_sample = runs[i].start,
                        end_sample = runs[last].start + runs[last].length;
    std::size_t next = last + 1;
    while (next < runs.size() && !gives(next)) ++next;
    // The longest length takes in the flicker on both sides, up to the neighbouring groups.
    const std::uint64_t after = next < runs.size() ? runs[next].start : end_sample;
    // Groups wholly outside the record, such as the silence around it, must not lower its margin.
    if (end_sample > record.start && first_sample < record.end) {
      reading.margin = std::min(reading.margin, run_margin(count, shortest, after - before));
    }
    before = end_sample;
    i = last + 1;
  }
  return reading;
}

}  // namespace ferrite
