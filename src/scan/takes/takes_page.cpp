#include "scan/takes/takes_page.hpp"

#include <algorithm>
#include <optional>

#include "ferrite/level.hpp"
#include "scan/show/report_page.hpp"

namespace ferrite {

namespace {

// The time in take `t` of a time of the picture's axis: the axis only ever runs forwards.
double take_seconds(const TakesPicture& picture, std::size_t t, double axis, double seconds) {
  double low = 0, high = seconds;
  for (int step = 0; step < 60 && high - low > 1e-6; ++step) {
    const double middle = (low + high) / 2;
    (picture.on_axis(t, middle) < axis ? low : high) = middle;
  }
  return low;
}

// The strips each take kept around `byte` of merged record `r`: of the takes that hold it in
// one piece, around the byte where each doubts it; of those that hold it in pieces or at a
// length the format does not allow, around the same time on the tape, marked as pieces. Each strip
// says its take and the time in it.
Json strips_of(const Takes& takes, const TakesPicture& picture, const MergedRecord& r,
               const Doubt& doubt, std::uint64_t k) {
  const std::uint64_t byte = doubt.offset + k;
  Json strips = Json::array();
  std::optional<double> axis;
  std::vector<bool> drawn_of(r.copies.size(), false);
  for (std::size_t t = 0; t < r.copies.size(); ++t) {
    if (r.copies[t].size() != 1) continue;
    // The merged record's doubts lie at their times in the first take that holds it whole.
    if (!axis) axis = picture.on_axis(t, byte_seconds_of(takes.takes[t].scan, doubt, k));
    const std::size_t record = takes.in_map[t][r.copies[t].front()];
    for (const Waveform& w : takes.takes[t].waveforms.shown) {
      if (w.record != record || w.byte != byte) continue;
      const Json drawn = waveform_json(w, t + 1);
      for (Json strip : drawn["strips"]) {
        strip["seconds"] = w.seconds;
        strips.push_back(strip);
      }
      drawn_of[t] = true;
    }
  }
  for (std::size_t t = 0; axis && t < r.copies.size(); ++t) {
    if (r.copies[t].empty() || drawn_of[t]) continue;
    const TakeScan& take = takes.takes[t];
    const double length = static_cast<double>(take.recording.frames) / take.recording.rate;
    const double seconds = take_seconds(picture, t, *axis, length);
    for (const KeptRecord& kept : take.pieces) {
      const MapEntry& e = take.scan.map[kept.record];
      if (seconds < e.start || seconds >= e.end ||
          std::ranges::find(r.copies[t], kept.record, [&](std::size_t c) {
            return takes.in_map[t][c];
          }) == r.copies[t].end()) {
        continue;
      }
      Waveform w{kept.record, byte, seconds, piece_snippets(take.scan, kept, seconds), {}};
      const Json drawn = waveform_json(w, t + 1);
      for (Json strip : drawn["strips"]) {
        strip["seconds"] = seconds;
        strips.push_back(strip);
      }
    }
  }
  return strips;
}

// What each take that holds merged record `r` in one piece read at `byte`, and whether it backs
// it: the value the merge weighed beside the others.
Json values_at(const Takes& takes, const MergedRecord& r, std::uint64_t byte) {
  Json values = Json::array();
  for (std::size_t t = 0; t < r.copies.size(); ++t) {
    if (r.copies[t].size() != 1) continue;
    const RecordEvidence& e = takes.takes[t].scan.evidence[takes.in_map[t][r.copies[t].front()]];
    if (byte >= e.bytes.size()) continue;
    values.push_back({{"take", t + 1}, {"value", e.bytes[byte]}, {"backed", e.backed[byte]}});
  }
  return values;
}

// Columns of a take's level across the axis: about as many as the page has pixels for it.
constexpr std::size_t level_columns = 1000;

// The level of take `t` along the picture's axis, in the form of a single recording's: a low
// and a high per column, the lowest and the highest of the blocks that reach into it; a column
// no block reaches (before the take begins or after it ends) holds a low above its high.
Json level_on_axis(const TakesPicture& picture, std::size_t t, const Envelope& envelope) {
  std::vector<std::uint8_t> levels(2 * level_columns);
  for (std::size_t c = 0; c < level_columns; ++c) levels[2 * c] = 255, levels[2 * c + 1] = 0;
  const double per = static_cast<double>(Envelope::block) / samples_per_second;
  const double column = std::max(picture.seconds, 1e-9) / static_cast<double>(level_columns);
  const auto column_at = [&](double seconds) {
    return std::clamp(picture.on_axis(t, seconds) / column, 0.0,
                      static_cast<double>(level_columns) - 1);
  };
  for (std::size_t b = 0; b < envelope.levels.size(); ++b) {
    const double from = column_at(static_cast<double>(b) * per);
    const double to = column_at(static_cast<double>(b + 1) * per);
    for (auto c = static_cast<std::size_t>(from); c <= static_cast<std::size_t>(to); ++c) {
      levels[2 * c] = std::min(levels[2 * c], envelope.levels[b].low);
      levels[2 * c + 1] = std::max(levels[2 * c + 1], envelope.levels[b].high);
    }
  }
  return {{"block_seconds", column}, {"levels", hex_of(levels)}};
}

// The start of merged record `r` in the first take that holds it in one piece of a length the
// format allows: one clean stretch of the tape is enough to hold the others against, and the
// page stays light.
Json start_of(const Takes& takes, const MergedRecord& r) {
  for (std::size_t t = 0; t < r.copies.size(); ++t) {
    if (r.copies[t].size() != 1) continue;
    const std::vector<Waveform>& starts = takes.takes[t].waveforms.starts;
    const std::size_t record = takes.in_map[t][r.copies[t].front()];
    if (record < starts.size() && takes.takes[t].scan.decode.records[record].is_accepted()) {
      return waveform_json(starts[record], t + 1);
    }
  }
  return waveform_json({}, 0);
}

}  // namespace

Json takes_page_json(const Takes& takes) {
  const TakesPicture picture = picture_of(takes);
  Json rows = Json::array();
  for (std::size_t t = 0; t < picture.takes.size(); ++t) {
    Json row = strip_json(picture.takes[t]);
    row["envelope"] = level_on_axis(picture, t, takes.takes[t].scan.envelope);
    rows.push_back(row);
  }
  std::vector<std::vector<Doubt>> doubts;
  for (const MergedRecord& r : takes.merge.records) doubts.push_back(r.doubts);
  const std::vector<std::uint64_t> shares = waveform_shares(doubts);
  Json records = Json::array();
  std::uint64_t left = 0;
  for (std::size_t m = 0; m < takes.merge.records.size(); ++m) {
    const MergedRecord& r = takes.merge.records[m];
    Json waveforms = Json::array();
    std::uint64_t share = shares[m];
    for (const Doubt& d : r.doubts) {
      for (std::uint64_t k = 0; k < d.count; ++k) {
        const std::uint64_t byte = d.offset + k;
        const Json strips = share ? strips_of(takes, picture, r, d, k) : Json::array();
        if (strips.empty()) {
          ++left;
          continue;
        }
        --share;
        waveforms.push_back({{"byte", byte},
                             {"seconds", strips.front()["seconds"]},
                             {"strips", strips},
                             {"takes", values_at(takes, r, byte)}});
      }
    }
    records.push_back(
        {{"hex", hex_of(r.bytes)}, {"waveforms", waveforms}, {"start", start_of(takes, r)}});
  }
  return {{"statuses", statuses_json()},
          {"seconds", picture.seconds},
          {"envelope", nullptr},
          {"speed", nullptr},
          {"setting_svg", nullptr},
          {"rows", rows},
          {"merged_row", strip_json(picture.merged)},
          {"records", records},
          {"waveforms_left", left}};
}

}  // namespace ferrite
