#include "scan/show/report_page.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ferrite/frame.hpp"
#include "ferrite/level.hpp"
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
  return signal.choice->polarity == inverted ? 256 - signal.choice->border : signal.choice->border;
}

Snippet cut(const Signal& signal, double at, double cell) {
  Snippet s;
  s.preparation = signal.preparation == Preparation::restored ? "restored" : "plain";
  s.border = border_level(signal);
  s.cell = cell;
  const double size = static_cast<double>(signal.samples.size());
  const double start = std::clamp(at - waveform_margin_cells * cell, 0.0, size);
  const double end = std::clamp(at + (byte_cells + waveform_margin_cells) * cell, start, size);
  const auto from = static_cast<std::size_t>(start);
  const auto to = static_cast<std::size_t>(end);
  s.first = from;
  s.byte_from = at - static_cast<double>(from);
  s.byte_to = s.byte_from + byte_cells * cell;
  s.samples.assign(signal.samples.begin() + static_cast<std::ptrdiff_t>(from),
                   signal.samples.begin() + static_cast<std::ptrdiff_t>(to));
  return s;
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

std::vector<Snippet> snippets_at(const Scan& scan, double seconds) {
  std::vector<Snippet> snippets;
  if (!scan.chosen) return snippets;
  const Signal& plain = scan.signals[*scan.chosen & ~std::size_t{1}];
  const Signal& restored = scan.signals[*scan.chosen | 1];
  const double at = seconds * samples_per_second;
  if (!plain.samples.empty()) snippets.push_back(cut(plain, at, samples_per_cell / scan.speed()));
  if (!restored.samples.empty()) {
    // The restored samples keep the nominal cell where the speed was corrected.
    const double cell =
        restored.restored.corrected ? samples_per_cell : samples_per_cell / restored.restored.speed;
    const double size = static_cast<double>(restored.samples.size());
    Snippet s = cut(restored, restored_position(restored.restored, at, size), cell);
    snippets.push_back(std::move(s));
  }
  return snippets;
}

double byte_seconds_of(const Scan& scan, const Doubt& doubt, std::uint64_t k) {
  const double cell = 1.0 / (cells_per_second * (scan.chosen ? scan.speed() : 1.0));
  return doubt.seconds + static_cast<double>(k) * byte_cells * cell;
}

Json snippet_json(const Snippet& s) {
  return {{"preparation", s.preparation}, {"first", s.first},   {"byte_from", s.byte_from},
          {"byte_to", s.byte_to},         {"border", s.border}, {"cell", s.cell},
          {"samples", hex_of(s.samples)}};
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
  for (const MapEntry& e : scan.map) doubts.push_back(e.doubts);
  const std::vector<std::uint64_t> shares = waveform_shares(doubts);
  for (std::size_t i = 0; i < doubts.size(); ++i) {
    std::uint64_t share = shares[i];
    for (const Doubt& d : doubts[i]) {
      for (std::uint64_t k = 0; k < d.count; ++k) {
        if (share == 0) {
          ++all.left;
          continue;
        }
        --share;
        const double at = byte_seconds_of(scan, d, k);
        all.shown.push_back({i, d.offset + k, at, snippets_at(scan, at)});
      }
    }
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
  return {{"byte", waveform.byte}, {"seconds", waveform.seconds}, {"strips", strips}};
}

Json scan_page_json(const std::string& path, const Scan& scan, double seconds) {
  Strip strip{"records", {}, {}};
  for (std::size_t i = 0; i < scan.map.size(); ++i) {
    const MapEntry& e = scan.map[i];
    strip.marks.push_back({e.start, e.end, e.status, i + 1});
    for (const Doubt& d : e.doubts) strip.spots.push_back(spot_of(d));
  }
  for (const Damage& d : scan.damage) strip.spots.push_back(spot_of(d));

  const Waveforms waveforms = waveforms_of(scan);
  Json records = Json::array();
  for (std::size_t i = 0; i < scan.map.size() && scan.chosen; ++i) {
    const Record& r = scan.decode.records[i];
    records.push_back({{"hex", hex_of(std::span(scan.decode.image).subspan(r.offset, r.length))},
                       {"waveforms", Json::array()}});
  }
  for (const Waveform& w : waveforms.shown) {
    records[w.record]["waveforms"].push_back(waveform_json(w, 0));
  }
  Json speed = nullptr;
  if (scan.chosen) {
    Json values = Json::array();
    // A tenth of a per mille is finer than the page can draw.
    for (const float v : scan.signals[*scan.chosen | 1].restored.speeds) {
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
