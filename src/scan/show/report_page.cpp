#include "scan/show/report_page.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <numeric>

#include "ferrite/frame.hpp"
#include "ferrite/level.hpp"
#include "scan/parallel.hpp"
#include "scan/restore/tape_signal.hpp"
#include "scan/show/record_map.hpp"
#include "scan/show/report_page/assets.hpp"

namespace ferrite {

namespace {

// A byte on the tape: its frame and the idle cell after it.
constexpr double byte_cells = frame_cells + 1.0;

// The position in a restored signal's samples of a position in the recording's: the inverse of
// its time map, which only ever increases.
double restored_position(const Restored& restored, double source, double size) {
  double low = 0, high = size;
  for (int step = 0; step < 48 && high - low > 0.25; ++step) {
    const double middle = (low + high) / 2;
    (restored.source_position(middle) < source ? low : high) = middle;
  }
  return low;
}

// The border as a level of the samples shown, which are the recording's polarity: an inverted
// reading puts its border on 255 - s.
int border_level(const Signal& signal) {
  if (!signal.choice) return -1;
  return signal.choice->recorded_border();
}

// The samples `samples` (the first of them sample `base` of the signal) from `before` cells
// ahead of `at` (in the signal's samples) to `after` cells past it, the byte of `at` shaded,
// and the runs of `reading` among them; in the look of `look`.
Snippet cut(const Snippet& look, std::span<const std::uint8_t> samples, std::uint64_t base,
            double at, double before, double after, const std::optional<RecordReading>& reading,
            std::uint64_t byte) {
  Snippet s;
  s.preparation = look.preparation;
  s.border = look.border;
  s.cell = look.cell;
  const double low = static_cast<double>(base);
  const double high = low + static_cast<double>(samples.size());
  const double start = std::clamp(at - before * s.cell, low, high);
  const double end = std::clamp(at + after * s.cell, start, high);
  const auto from = static_cast<std::size_t>(start);
  const auto to = static_cast<std::size_t>(end);
  s.first = from;
  s.byte_from = at - static_cast<double>(from);
  s.byte_to = s.byte_from + byte_cells * s.cell;
  s.samples.assign(samples.begin() + static_cast<std::ptrdiff_t>(from - base),
                   samples.begin() + static_cast<std::ptrdiff_t>(to - base));
  if (!reading) return s;
  if (byte < reading->bytes.size()) s.value = reading->bytes[byte];
  for (const RecordReading::Edge& e : reading->edges) {
    const double x = static_cast<double>(e.sample) - static_cast<double>(from);
    if (x >= end - start) break;
    if (x <= 0) s.runs.clear();
    s.runs.push_back({std::max(x, 0.0), e.level});
  }
  return s;
}

// How the strips of `signal` look: its preparation, its border and its cell.
Snippet look_of(const Signal& signal, double cell) {
  Snippet look;
  look.preparation = signal.preparation == Preparation::restored ? "restored" : "plain";
  look.border = border_level(signal);
  look.cell = cell;
  return look;
}

// Where `reading` has the start cell of its byte `byte`, in the samples it read: the first run
// of 1-cells that begins cells of it.
std::optional<double> start_cell(const RecordReading& reading, std::uint64_t byte) {
  const auto& edges = reading.edges;
  auto e = std::partition_point(edges.begin(), edges.end(),
                                [&](const RecordReading::Edge& x) { return x.byte < byte; });
  for (; e != edges.end() && e->byte == byte; ++e) {
    if (e->level == 1) return static_cast<double>(e->sample);
  }
  return std::nullopt;
}

// A position in `signal`'s samples of a time of the recording.
double position_in(const Signal& signal, double seconds) {
  const double at = seconds * samples_per_second;
  if (signal.preparation != Preparation::restored) return at;
  return restored_position(signal.restored, at, static_cast<double>(signal.samples.size()));
}

// The length of a cell in `signal`'s samples: the restored samples keep the nominal cell where
// the speed was corrected.
double cell_of(const Scan& scan, const Signal& signal) {
  if (signal.preparation != Preparation::restored) return samples_per_cell / scan.speed();
  return signal.restored.corrected ? samples_per_cell : samples_per_cell / signal.restored.speed;
}

// The snippets of the chosen channel, as it is and restored, of the byte `byte` whose start
// cell the reading of each finds, else at `seconds`, `before` and `after` cells around it.
std::vector<Snippet> snippets_around(const Scan& scan, const Rereads& rereads, std::uint64_t byte,
                                     double seconds, double before, double after) {
  std::vector<Snippet> snippets;
  if (!scan.chosen) return snippets;
  const Signal& plain = scan.channel().plain;
  const Signal& restored = scan.channel().restored;
  for (const auto& [signal, reading] :
       {std::pair{&plain, &rereads.plain}, std::pair{&restored, &rereads.restored}}) {
    if (signal->samples.empty()) continue;
    std::optional<double> at = *reading ? start_cell(**reading, byte) : std::nullopt;
    snippets.push_back(cut(look_of(*signal, cell_of(scan, *signal)), signal->samples, 0,
                           at.value_or(position_in(*signal, seconds)), before, after, *reading,
                           byte));
  }
  return snippets;
}

// The picture --svg draws, for the page's folded-away setting: the records found at each border.
std::string setting_svg(const std::string& path, const Scan& scan, double seconds) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  if (!out) return "";
  write_scan_svg(out, path, scan, seconds);
  std::fclose(out);
  std::string svg(text, size);
  std::free(text);
  // Inside the page the picture is an element, not a document of its own.
  if (svg.starts_with("<?xml")) svg.erase(0, svg.find('\n') + 1);
  return svg;
}

}  // namespace

std::optional<RecordReading> reread(const Scan& scan, const Signal& signal, std::size_t record) {
  if (!scan.chosen || !signal.choice || signal.samples.empty()) return std::nullopt;
  const std::vector<ScanRecord>& records = scan.records;
  const ScanRecord& r = records[record];
  const double from = record == 0 ? 0 : (records[record - 1].end + r.start) / 2;
  const double to = record + 1 < records.size()
                        ? (r.end + records[record + 1].start) / 2
                        : static_cast<double>(signal.samples.size()) / samples_per_second;
  const double size = static_cast<double>(signal.samples.size());
  const auto begin = static_cast<std::uint64_t>(std::clamp(position_in(signal, from), 0.0, size));
  const auto end = static_cast<std::uint64_t>(std::clamp(position_in(signal, to), 0.0, size));
  return read_record(signal.samples, signal.choice->border, signal.choice->polarity, begin, end);
}

Rereads rereads_of(const Scan& scan, std::size_t record) {
  if (!scan.chosen) return {};
  return {reread(scan, scan.channel().plain, record),
          reread(scan, scan.channel().restored, record)};
}

std::vector<Snippet> snippets_at(const Scan& scan, const Rereads& rereads, std::uint64_t byte,
                                 double seconds) {
  return snippets_around(scan, rereads, byte, seconds, waveform_margin_cells,
                         byte_cells + waveform_margin_cells);
}

std::vector<Snippet> start_snippets(const Scan& scan, const Rereads& rereads, std::size_t record) {
  const double seconds = scan.records[record].start;
  return snippets_around(scan, rereads, 0, seconds, leader_cells,
                         static_cast<double>(start_bytes) * byte_cells);
}

double byte_seconds_of(const Scan& scan, const Doubt& doubt, std::uint64_t k) {
  const double cell = 1.0 / (cells_per_second * (scan.chosen ? scan.speed() : 1.0));
  return doubt.seconds + static_cast<double>(k) * byte_cells * cell;
}

Json snippet_json(const Snippet& s) {
  // A tenth of a sample is finer than a strip draws.
  const auto tenth = [](double x) { return std::round(x * 10) / 10; };
  Json runs = Json::array();
  for (const Snippet::Run& r : s.runs) {
    runs.push_back(tenth(r.start));
    runs.push_back(r.level);
  }
  return {{"preparation", s.preparation},
          {"first", s.first},
          {"byte_from", tenth(s.byte_from)},
          {"byte_to", tenth(s.byte_to)},
          {"border", s.border},
          {"cell", s.cell},
          {"samples", hex_of(s.samples)},
          {"runs", runs},
          {"value", s.value >= 0 ? Json(s.value) : Json(nullptr)},
          {"piece", s.piece}};
}

Json strip_json(const Strip& strip) {
  Json marks = Json::array();
  for (const Mark& m : strip.marks) {
    marks.push_back({{"start", m.start},
                     {"end", m.end},
                     {"status", status_name(m.status)},
                     {"number", m.number}});
  }
  Json spots = Json::array();
  for (const Spot& s : strip.spots) {
    spots.push_back({{"start", s.start}, {"end", s.end}, {"what", s.what}});
  }
  return {{"label", strip.label}, {"marks", marks}, {"spots", spots}};
}

Json statuses_json() {
  Json table = Json::array();
  for (const StatusLook& s : status_looks()) {
    table.push_back({{"name", s.name}, {"colour", s.colour}});
  }
  return table;
}

Json envelope_json(const Envelope& envelope) {
  std::vector<std::uint8_t> levels;
  levels.reserve(2 * envelope.levels.size());
  for (const Envelope::Level& l : envelope.levels) {
    levels.push_back(l.low);
    levels.push_back(l.high);
  }
  return {{"block_seconds", static_cast<double>(Envelope::block) / samples_per_second},
          {"levels", hex_of(levels)}};
}

std::string hex_of(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (const std::uint8_t b : bytes) {
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 15]);
  }
  return text;
}

std::vector<std::uint64_t> waveform_shares(const std::vector<std::vector<Doubt>>& doubts) {
  std::vector<std::uint64_t> total(doubts.size()), shown(doubts.size());
  for (std::size_t r = 0; r < doubts.size(); ++r) {
    for (const Doubt& d : doubts[r]) total[r] += d.count;
  }
  // One more of each record's in turn: every record shows its first ones.
  for (std::size_t chosen = 0, more = 1; chosen < most_waveforms && more;) {
    more = 0;
    for (std::size_t r = 0; r < doubts.size() && chosen < most_waveforms; ++r) {
      if (shown[r] == total[r]) continue;
      ++shown[r];
      ++chosen;
      more = 1;
    }
  }
  return shown;
}

Waveforms waveforms_of(const Scan& scan) {
  Waveforms all;
  if (!scan.chosen) return all;
  std::vector<std::vector<Doubt>> doubts;
  for (const ScanRecord& e : scan.records) doubts.push_back(e.doubts);
  const std::vector<std::uint64_t> shares = waveform_shares(doubts);
  // Each record is read again on its own, on all the cores.
  std::vector<std::vector<Waveform>> shown(doubts.size());
  all.starts.resize(doubts.size());
  in_parallel(doubts.size(), available_cores(), [&](std::size_t, std::size_t i) {
    const Rereads rereads = rereads_of(scan, i);
    all.starts[i] = {i, 0, scan.records[i].start, start_snippets(scan, rereads, i), {}};
    std::uint64_t share = shares[i];
    for (const Doubt& d : doubts[i]) {
      for (std::uint64_t k = 0; k < d.count && share > 0; ++k, --share) {
        const double at = byte_seconds_of(scan, d, k);
        const std::uint64_t byte = d.offset + k;
        Waveform w{i, byte, at, snippets_at(scan, rereads, byte, at), {}};
        for (const RecordEvidence::Other& o : scan.records[i].evidence.others) {
          if (o.byte == byte) w.others.push_back(o);
        }
        shown[i].push_back(std::move(w));
      }
    }
  });
  for (std::size_t i = 0; i < doubts.size(); ++i) {
    all.left += std::accumulate(doubts[i].begin(), doubts[i].end(), std::uint64_t{0},
                                [](std::uint64_t n, const Doubt& d) { return n + d.count; }) -
                shown[i].size();
    std::ranges::move(shown[i], std::back_inserter(all.shown));
  }
  return all;
}

Json waveform_json(const Waveform& waveform, std::size_t take) {
  Json strips = Json::array();
  for (const Snippet& s : waveform.strips) {
    Json one = snippet_json(s);
    one["take"] = take ? Json(take) : Json(nullptr);
    strips.push_back(one);
  }
  Json others = Json::array();
  for (const RecordEvidence::Other& o : waveform.others) {
    others.push_back({{"reading", o.reading}, {"value", o.value}, {"backed", o.backed}});
  }
  return {{"byte", waveform.byte},
          {"seconds", waveform.seconds},
          {"strips", strips},
          {"readings", others}};
}

std::vector<KeptRecord> kept_pieces(const Scan& scan) {
  std::vector<KeptRecord> all;
  if (!scan.chosen) return all;
  std::uint64_t kept = 0;
  for (std::size_t i = 0; i < scan.records.size(); ++i) {
    const ScanRecord& r = scan.records[i];
    if (accepted_record(r.bytes.size())) continue;
    const Rereads rereads = rereads_of(scan, i);
    const double seconds = r.start;
    // The whole record and the cells either side of it.
    const double cells =
        static_cast<double>(r.bytes.size()) * byte_cells + 2 * waveform_margin_cells;
    const std::vector<Snippet> whole =
        snippets_around(scan, rereads, 0, seconds, waveform_margin_cells, cells);
    KeptRecord k{i, {}};
    for (const Snippet& snippet : whole) {
      const bool restored = snippet.preparation == "restored";
      const Signal& signal = restored ? scan.channel().restored : scan.channel().plain;
      kept += snippet.samples.size();
      k.kept.push_back({snippet, restored ? rereads.restored : rereads.plain,
                        static_cast<double>(signal.samples.size())});
    }
    if (kept > most_piece_samples) break;
    all.push_back(std::move(k));
  }
  return all;
}

std::vector<Snippet> piece_snippets(const Scan& scan, const KeptRecord& kept, double seconds) {
  std::vector<Snippet> snippets;
  if (!scan.chosen) return snippets;
  for (const KeptRecord::Kept& k : kept.kept) {
    const Snippet& whole = k.whole;
    const bool restored = whole.preparation == "restored";
    const Signal& signal = restored ? scan.channel().restored : scan.channel().plain;
    double at = seconds * samples_per_second;
    if (restored) at = restored_position(signal.restored, at, k.size);
    // The byte of the piece that holds the middle of the byte the time begins, as it reads
    // there: the time is reckoned from the first byte in doubt at the tape's speed, which may
    // land a cell or two off the byte's own start. A record read again from the gap before it
    // to the gap after may be only the piece after a dropout, which does not hold the time.
    std::uint64_t byte = 0;
    const bool holds = k.reading && !k.reading->bytes.empty() &&
                       at + whole.cell >= static_cast<double>(k.reading->start) &&
                       at < static_cast<double>(k.reading->byte_ends.back());
    const std::optional<RecordReading> none;
    const std::optional<RecordReading>& reading = holds ? k.reading : none;
    if (reading) {
      for (std::uint64_t b = 0; b < reading->bytes.size(); ++b) {
        const std::optional<double> start = start_cell(*reading, b);
        if (!start) continue;
        if (*start > at + byte_cells * whole.cell / 2) break;
        byte = b;
      }
      at = start_cell(*reading, byte).value_or(at);
    }
    Snippet s = cut(whole, whole.samples, whole.first, at, waveform_margin_cells,
                    byte_cells + waveform_margin_cells, reading, byte);
    s.piece = true;
    snippets.push_back(std::move(s));
  }
  return snippets;
}

Json scan_page_json(const std::string& path, const Scan& scan, double seconds) {
  Strip strip{"records", {}, {}};
  for (std::size_t i = 0; i < scan.records.size(); ++i) {
    const ScanRecord& e = scan.records[i];
    strip.marks.push_back({e.start, e.end, e.status, i + 1});
    for (const Doubt& d : e.doubts) strip.spots.push_back(spot_of(d));
  }
  for (const Damage& d : scan.damage) strip.spots.push_back(spot_of(d));

  const Waveforms waveforms = waveforms_of(scan);
  Json records = Json::array();
  for (std::size_t i = 0; i < scan.records.size(); ++i) {
    records.push_back({{"hex", hex_of(scan.records[i].bytes)},
                       {"waveforms", Json::array()},
                       {"start", waveform_json(waveforms.starts[i], 0)}});
  }
  for (const Waveform& w : waveforms.shown) {
    records[w.record]["waveforms"].push_back(waveform_json(w, 0));
  }
  Json speed = nullptr;
  if (scan.chosen) {
    Json values = Json::array();
    // A tenth of a per mille is finer than the page can draw.
    for (const float v : scan.channel().restored.restored.speeds) {
      values.push_back(std::round(v * 1e4) / 1e4);
    }
    speed = {{"block_seconds", static_cast<double>(input::block_samples) / samples_per_second},
             {"values", values}};
  }
  return {{"statuses", statuses_json()},
          {"seconds", seconds},
          {"envelope", envelope_json(scan.envelope)},
          {"speed", speed},
          {"setting_svg", setting_svg(path, scan, seconds)},
          {"rows", Json::array({strip_json(strip)})},
          {"merged_row", nullptr},
          {"records", records},
          {"waveforms_left", waveforms.left}};
}

void write_report_page(std::FILE* out, const std::string& title, const Json& document,
                       const Json& page) {
  // Inside a script element only "</script" could end it: JSON holds '<' in strings alone,
  // where \u003c stands for it.
  const auto embedded = [](const Json& j) {
    std::string text = j.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string safe;
    safe.reserve(text.size());
    for (const char c : text) {
      if (c == '<') {
        safe += "\\u003c";
      } else {
        safe.push_back(c);
      }
    }
    return safe;
  };
  std::string escaped;
  for (const char c : title) {
    if (c == '<') {
      escaped += "&lt;";
    } else if (c == '&') {
      escaped += "&amp;";
    } else if (c == '>') {
      escaped += "&gt;";
    } else {
      escaped.push_back(c);
    }
  }
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  html += "<title>ferrite-scan: " + escaped + "</title>\n<style>\n";
  html += report_css;
  html +=
      "</style>\n</head>\n<body>\n<noscript>This page draws the scan with its script; "
      "allow scripts to see it.</noscript>\n<main id=\"app\"></main>\n";
  html += "<script type=\"application/json\" id=\"data\">" + embedded(document) + "</script>\n";
  html += "<script type=\"application/json\" id=\"page\">" + embedded(page) + "</script>\n";
  html += "<script>\n";
  html += report_js;
  html += "</script>\n</body>\n</html>\n";
  std::fwrite(html.data(), 1, html.size(), out);
}

}  // namespace ferrite
