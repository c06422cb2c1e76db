#include "scan/sweep/margin.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "scan/sweep/fingerprint.hpp"
#include "scan/sweep/record_walk.hpp"

namespace ferrite {

namespace {

// Hears the walk for where the last record found by its silence lies in the image: the bytes
// between two silences, or after the last, are a record where there are any, as in the map of
// decode_records.
struct LastRecord {
  void every(std::uint64_t, std::uint64_t, int) {}
  void run(const DecodedRun&) {}
  void silence(std::uint64_t bytes) { close(bytes); }
  void report(std::uint64_t) {}
  void close(std::uint64_t bytes) {
    if (bytes > from) last = {from, bytes};
    from = bytes;
  }

  // The bytes before the current record, and the first and end of the last one closed.
  std::uint64_t from = 0;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> last;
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
  RunLog log;
  const Decode decode = decode_records(stretch, border, polarity, log);
  if (decode.records.empty()) return std::nullopt;
  const Record& record = decode.records.back();
  // The runs that give cells, each with what it did to the frames: flicker between them is
  // passed over by the cell timing, and the margins take it in from where they lie.
  const std::vector<DecodedRun>& runs = log.decoded;
  RecordReading reading;
  reading.bytes.assign(
      decode.image.begin() + static_cast<std::ptrdiff_t>(record.offset),
      decode.image.begin() + static_cast<std::ptrdiff_t>(record.offset + record.length));
  reading.margin = 0.5;
  reading.start = begin + record.start;
  reading.byte_margins.assign(record.length, 0.5f);
  reading.byte_ends.assign(record.length, reading.start);
  // Marks the bytes of the record that `run` takes cells of with `margin`.
  const auto mark = [&](const DecodedRun& run, double margin) {
    const RunFrames& f = run.frames;
    if (f.taken == 0) return;
    const bool open_after = f.before + f.taken - frame_cells * f.bytes > 0;
    const std::uint64_t first = run.bytes_before;
    const std::uint64_t last = open_after ? run.bytes_after : run.bytes_after - 1;
    if (first >= record.offset && first < record.offset + record.length && run.start > 0) {
      reading.edges.push_back({begin + run.start, first - record.offset, run.level});
    }
    for (std::uint64_t b = std::max(first, record.offset);
         b <= last && b < record.offset + record.length; ++b) {
      float& m = reading.byte_margins[b - record.offset];
      m = std::min(m, static_cast<float>(margin));
      std::uint64_t& e = reading.byte_ends[b - record.offset];
      e = std::max(e, begin + run.start + run.length);
    }
  };
  // Runs that give cells, taken together with those of their level that only flicker parts
  // them from.
  std::size_t i = 0;
  std::uint64_t before = 0;  // where the group before the next ended
  while (i < runs.size()) {
    std::size_t last = i;
    int count = runs[i].cells;
    std::uint64_t shortest = runs[i].length;
    for (std::size_t j = i + 1; j < runs.size() && runs[j].level == runs[i].level; ++j) {
      last = j;
      count += runs[j].cells;
      shortest += runs[j].length;
    }
    const std::uint64_t first_sample = runs[i].start,
                        end_sample = runs[last].start + runs[last].length;
    const std::uint64_t after = last + 1 < runs.size() ? runs[last + 1].start : end_sample;
    if (end_sample > record.start && first_sample < record.end) {
      const double margin = run_margin(count, shortest, after - before);
      reading.margin = std::min(reading.margin, margin);
      // A glitch inside the group parted it into runs that each gave cells.
      const bool parted = last > i;
      for (std::size_t j = i; j <= last; ++j) mark(runs[j], parted ? 0.0 : margin);
    }
    before = end_sample;
    i = last + 1;
  }
  for (std::size_t b = 1; b < reading.byte_ends.size(); ++b) {
    reading.byte_ends[b] = std::max(reading.byte_ends[b], reading.byte_ends[b - 1]);
  }
  return reading;
}

std::optional<RecordReading> read_record(std::span<const std::uint8_t> samples, int border,
                                         Polarity polarity, const Fingerprint& fingerprint) {
  auto again = read_record(samples, border, polarity, fingerprint.begin, fingerprint.end);
  if (!again || !fingerprint.of(again->bytes)) return std::nullopt;
  return again;
}

std::optional<std::vector<std::uint8_t>> read_bytes(std::span<const std::uint8_t> samples,
                                                    int border, Polarity polarity,
                                                    const Fingerprint& fingerprint) {
  const std::uint64_t end = std::min<std::uint64_t>(fingerprint.end, samples.size());
  if (fingerprint.begin >= end) return std::nullopt;
  LastRecord listener;
  RecordWalk walk{listener};
  walk_samples(samples.subspan(fingerprint.begin, end - fingerprint.begin), border, polarity, walk);
  listener.close(walk.image.size());
  if (!listener.last) return std::nullopt;
  const auto [first, last] = *listener.last;
  const auto bytes = std::span(walk.image).subspan(first, last - first);
  if (!fingerprint.of(bytes)) return std::nullopt;
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace ferrite
