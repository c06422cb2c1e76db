#include "scan/show/svg.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "scan/show/record_map.hpp"

namespace ferrite {

namespace {

std::string xml_escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // Control characters have no place in XML 1.0 text.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
    }
  }
  return out;
}

// The layout of the picture, in SVG user units: a panel is a signal's sweep and its histogram.
constexpr double width = 900, left = 80, right = 20;
constexpr double header = 62;
constexpr double plot_gap = 28, plot_height = 200;
constexpr double histogram_gap = 22, histogram_height = 100;
constexpr double panel_height = plot_gap + plot_height + histogram_gap + histogram_height + 44;
constexpr double strip_height = 24;
// The least distance between two labels of an axis.
constexpr double label_gap = 11;

// Border b sits between the samples of value b - 1 and b, so the histogram bar of value v
// spans [v, v + 1) on the same axis.
double x_of(double border) {
  return left + (width - left - right) * border / 256;
}

const char* colour_of(RecordStatus status) {
  switch (status) {
    case RecordStatus::verified:
      return "#1a7f37";
    case RecordStatus::accepted:
      return "#1f77b4";
    case RecordStatus::uncertain:
      return "#ff7f0e";
    case RecordStatus::conflict:
      return "#9467bd";
    case RecordStatus::left_out:
    case RecordStatus::echo:
      return "#bbbbbb";
    case RecordStatus::rejected:
      break;
  }
  return "#d62728";
}

void begin(std::FILE* out, double h, const std::string& title) {
  std::fprintf(out,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
               "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
               width, h, width, h);
  std::fprintf(out, "<title>ferrite-scan: %s</title>\n", xml_escaped(title).c_str());
  std::fprintf(out, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
}

// Where a time of a strip lies across the picture.
double x_of_time(const Strip& strip, double seconds) {
  return left + (width - left - right) * seconds / std::max(strip.seconds, 1e-9);
}

// A key to the colours of the statuses that the strips show, in a row from x at height y.
void draw_key(std::FILE* out, const std::vector<const Strip*>& strips, double y) {
  std::vector<RecordStatus> shown;
  for (const Strip* strip : strips) {
    for (const Mark& m : strip->marks) {
      if (std::ranges::find(shown, m.status) == shown.end()) shown.push_back(m.status);
    }
  }
  double x = left;
  for (const RecordStatus status : shown) {
    const char* word = status_name(status);
    std::fprintf(out,
                 "<rect x=\"%.1f\" y=\"%.1f\" width=\"12\" height=\"12\" fill=\"%s\"/><text "
                 "x=\"%.1f\" y=\"%.1f\" fill=\"#444\">%s</text>\n",
                 x, y - 10, colour_of(status), x + 16, y, word);
    x += 30 + 7 * static_cast<double>(std::strlen(word));
  }
}

// The numbers beneath a strip: of every record where there is room, else of every 2nd, 5th,
// 10th ... and never two so close that they run together.
void draw_numbers(std::FILE* out, const Strip& strip, double y) {
  std::size_t last = 0;
  for (const Mark& m : strip.marks) last = std::max(last, m.number);
  if (last == 0) return;
  const double room = 7 * static_cast<double>(std::to_string(last).size()) + 6;
  const double pitch = (width - left - right) / static_cast<double>(last);
  std::size_t step = 1;
  for (std::size_t decade = 1; pitch * static_cast<double>(step) < room; decade *= 10) {
    for (const std::size_t s : {decade, 2 * decade, 5 * decade}) {
      step = s;
      if (pitch * static_cast<double>(step) >= room) break;
    }
  }
  std::fprintf(out,
               "<g class=\"record-numbers\" fill=\"#444\" font-size=\"11\" "
               "text-anchor=\"middle\">\n");
  double free_from = -1e9;
  std::size_t shown = 0;
  for (const Mark& m : strip.marks) {
    if (m.number == 0 || m.number == shown || (m.number % step != 0 && m.number != 1)) continue;
    const double x = (x_of_time(strip, m.start) + x_of_time(strip, m.end)) / 2;
    if (x < free_from) continue;
    std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\">%zu</text>\n", x, y, m.number);
    free_from = x + room;
    shown = m.number;
  }
  std::fprintf(out, "</g>\n");
}

// A strip of records at height y: one rectangle per record, in the colour of its status,
// named by number and status for a reader of the file; the records' numbers beneath, then the
// ticks of its time axis.
void draw_strip(std::FILE* out, const Strip& strip, double y) {
  std::fprintf(out, "<g class=\"strip\" data-label=\"%s\">\n", xml_escaped(strip.label).c_str());
  std::fprintf(out,
               "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#f2f2f2\" "
               "stroke=\"#444\"/>\n",
               left, y, width - left - right, strip_height);
  for (std::size_t i = 0; i < strip.marks.size(); ++i) {
    const Mark& m = strip.marks[i];
    const double x = x_of_time(strip, m.start);
    std::fprintf(out,
                 "<rect class=\"record\" data-record=\"%zu\" data-status=\"%s\" x=\"%.2f\" "
                 "y=\"%.1f\" width=\"%.2f\" height=\"%.1f\" fill=\"%s\"/>\n",
                 i + 1, status_name(m.status), x, y, std::max(x_of_time(strip, m.end) - x, 0.5),
                 strip_height, colour_of(m.status));
  }
  const double numbers = y + strip_height + 12, times = numbers + 14;
  draw_numbers(out, strip, numbers);
  // A tick every 1, 2, 5, 10, 20, 30 or 60 seconds or whole minutes, some ten in all.
  double step = 1;
  for (const double s : {1.0, 2.0, 5.0, 10.0, 20.0, 30.0, 60.0, 120.0, 300.0, 600.0}) {
    step = s;
    if (strip.seconds / s <= 12) break;
  }
  std::fprintf(out, "<g fill=\"#444\" text-anchor=\"middle\">\n");
  for (double t = 0; t <= strip.seconds; t += step) {
    const auto whole = static_cast<long>(t);
    std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\">%ld:%02ld</text>\n", x_of_time(strip, t), times,
                 whole / 60, whole % 60);
  }
  std::fprintf(out,
               "</g>\n<g fill=\"#444\" font-size=\"11\" text-anchor=\"end\">\n<text x=\"%.1f\" "
               "y=\"%.1f\">record</text>\n<text x=\"%.1f\" y=\"%.1f\">time</text>\n</g>\n",
               left - 18, numbers, left - 18, times);
  std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\" fill=\"#444\">%s</text>\n", left, y - 5,
               xml_escaped(strip.label).c_str());
  std::fprintf(out, "</g>\n");
}

// Where a count lies on a log scale that puts `most` a little below the top of `height`, so
// that a line at the most does not run along the frame.
double log_height(double n, double most, double height) {
  constexpr double headroom = 1.08;
  return height * std::log10(1 + n) / (headroom * std::log10(1 + most));
}

// Ticks of a log axis from `bottom` up: 0, then the values `steps` gives up to `most`, each
// labelled unless it would run into the one below; with a grid line across the plot.
void draw_log_ticks(std::FILE* out, double bottom, double height, double most,
                    const std::vector<std::uint64_t>& ticks) {
  std::fprintf(out, "<g class=\"ticks\" font-size=\"11\" text-anchor=\"end\">\n");
  double free_from = bottom + label_gap;
  for (const std::uint64_t tick : ticks) {
    if (static_cast<double>(tick) > most) break;
    const double y = bottom - log_height(static_cast<double>(tick), most, height);
    if (y > free_from - label_gap) continue;
    free_from = y;
    std::string label = std::to_string(tick);
    if (tick >= 1000000 && tick % 1000000 == 0) {
      label = std::to_string(tick / 1000000) + "M";
    } else if (tick >= 1000 && tick % 1000 == 0) {
      label = std::to_string(tick / 1000) + "k";
    }
    std::fprintf(out,
                 "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#e4e4e4\"/>"
                 "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#444\"/>"
                 "<text x=\"%.1f\" y=\"%.1f\" fill=\"#444\">%s</text>\n",
                 x_of(0), y, x_of(256), y, x_of(0) - 4, y, x_of(0), y, x_of(0) - 6, y + 4,
                 label.c_str());
  }
  std::fprintf(out, "</g>\n");
}

// 0, 1, 2, 5, 10, 20, 50 ... up to `most`, every whole number up to a `most` of ten at most;
// or, `decades`, 0, 1, 10, 100 ...
std::vector<std::uint64_t> ticks_to(std::uint64_t most, bool decades) {
  std::vector<std::uint64_t> ticks{0};
  if (!decades && most <= 10) {
    for (std::uint64_t n = 1; n <= most; ++n) ticks.push_back(n);
    return ticks;
  }
  for (std::uint64_t decade = 1; decade <= most; decade *= 10) {
    for (const std::uint64_t m : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{5}}) {
      if (decades && m != 1) continue;
      if (m * decade <= most) ticks.push_back(m * decade);
    }
  }
  return ticks;
}

// A title rotated along an axis at x, centred on y.
void draw_axis_title(std::FILE* out, double x, double y, const char* text) {
  std::fprintf(out,
               "<text transform=\"translate(%.1f %.1f) rotate(-90)\" text-anchor=\"middle\" "
               "fill=\"#444\">%s</text>\n",
               x, y, text);
}

// One sweep with its histogram beneath, from height `top`.
void draw_panel(std::FILE* out, const Panel& panel, double top) {
  const Sweep& sweep = *panel.sweep;
  std::uint64_t most = 1;
  for (const auto& by_border : sweep.counts) {
    for (const Counts& c : by_border)
      most = std::max({most, c.records.accepted, c.records.rejected});
  }
  std::uint64_t tallest = 1;
  for (const std::uint64_t n : sweep.histogram) tallest = std::max(tallest, n);
  const double plot_top = top + plot_gap, plot_bottom = plot_top + plot_height;
  const double histogram_top = plot_bottom + histogram_gap;
  const double histogram_bottom = histogram_top + histogram_height;

  std::fprintf(out, "<g class=\"panel\">\n<text x=\"%.1f\" y=\"%.1f\" font-size=\"14\">%s", left,
               top + 18, xml_escaped(panel.title).c_str());
  if (panel.choice) {
    const Choice& c = *panel.choice;
    std::fprintf(out,
                 ": <tspan fill=\"#2ca02c\">chosen, border %d%s, %" PRIu64
                 " %s accepted (green; the band does as well)</tspan>",
                 c.border, c.polarity == inverted ? " inverted" : "", c.records.accepted,
                 c.records.accepted == 1 ? "record" : "records");
  }
  std::fprintf(out, "</text>\n");
  // Grid lines across both plots at every 32nd border, the axis they share.
  std::fprintf(out, "<g stroke=\"#e4e4e4\">\n");
  for (int b = 32; b < 256; b += 32) {
    for (const auto& [from, to] :
         {std::pair{plot_top, plot_bottom}, {histogram_top, histogram_bottom}}) {
      std::fprintf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", x_of(b), from,
                   x_of(b), to);
    }
  }
  std::fprintf(out, "</g>\n");
  // Rejected records run into the thousands where noise splits the cells, accepted ones stay
  // in the tens: both scales are logarithmic, so that neither hides the other.
  draw_log_ticks(out, plot_bottom, plot_height, static_cast<double>(most), ticks_to(most, false));
  draw_log_ticks(out, histogram_bottom, histogram_height, static_cast<double>(tallest),
                 ticks_to(tallest, true));
  draw_axis_title(out, 24, plot_top + plot_height / 2, "records found (log)");
  draw_axis_title(out, 24, histogram_top + histogram_height / 2, "samples (log)");

  // One line per count and polarity: solid as recorded, dashed inverted.
  const struct {
    Polarity polarity;
    std::uint64_t Tally::*count;
    const char* colour;
    const char* dash;
  } lines[] = {
      {as_recorded, &Tally::accepted, "#1f77b4", "none"},
      {as_recorded, &Tally::rejected, "#d62728", "none"},
      {inverted, &Tally::accepted, "#1f77b4", "6 4"},
      {inverted, &Tally::rejected, "#d62728", "6 4"},
  };
  for (const auto& line : lines) {
    std::fprintf(out,
                 "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" "
                 "stroke-dasharray=\"%s\" points=\"",
                 line.colour, line.dash);
    for (int b = first_border; b <= last_border; ++b) {
      const auto n = static_cast<double>(sweep.at(line.polarity, b).records.*line.count);
      std::fprintf(out, "%.1f,%.1f ", x_of(b),
                   plot_bottom - log_height(n, static_cast<double>(most), plot_height));
    }
    std::fprintf(out, "\"/>\n");
  }

  std::fprintf(out, "<g fill=\"#7f7f7f\">\n");
  int values = 0;
  for (int v = 0; v < 256; ++v) {
    const auto n = static_cast<double>(sweep.histogram[static_cast<std::size_t>(v)]);
    if (n == 0) continue;
    ++values;
    const double h = log_height(n, static_cast<double>(tallest), histogram_height);
    // At least two units wide, so that a bar at either end still shows beside the frame.
    std::fprintf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
                 std::min(x_of(v), x_of(256) - 2), histogram_bottom - h,
                 std::max(x_of(v + 1) - x_of(v), 2.0), h);
  }
  std::fprintf(out, "</g>\n");
  if (values <= 2) {
    std::fprintf(
        out, "<text x=\"%.1f\" y=\"%.1f\" fill=\"#444\" text-anchor=\"middle\">%s</text>\n",
        x_of(128), histogram_top + histogram_height / 2,
        values == 2 ? "two levels only: every border between them reads alike" : "one level only");
  }

  std::fprintf(out, "<g stroke=\"#444\" fill=\"none\">\n");
  for (const double t : {plot_top, histogram_top}) {
    std::fprintf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n", x_of(0), t,
                 x_of(256) - x_of(0), t == plot_top ? plot_height : histogram_height);
  }
  std::fprintf(out, "</g>\n<g fill=\"#444\" text-anchor=\"middle\">\n");
  for (int b = 0; b <= 256; b += 32) {
    std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\">%d</text>\n", x_of(b), histogram_bottom + 16, b);
  }
  std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\">border (sample value)</text>\n</g>\n", x_of(128),
               histogram_bottom + 32);

  if (panel.choice) {
    const Choice& choice = *panel.choice;
    const double x = x_of(choice.border);
    std::fprintf(out,
                 "<g id=\"chosen-border\" data-border=\"%d\" data-polarity=\"%s\">\n"
                 "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#2ca02c\" "
                 "fill-opacity=\"0.12\"/>\n"
                 "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#2ca02c\" "
                 "stroke-width=\"2\"/>\n"
                 "</g>\n",
                 choice.border, choice.polarity == inverted ? "inverted" : "as recorded",
                 x_of(choice.from), plot_top, x_of(choice.to) - x_of(choice.from), plot_height, x,
                 plot_top, x, histogram_bottom);
  }
  std::fprintf(out, "</g>\n");
}

// The key to the lines of the sweeps, in a row at height y.
void draw_line_key(std::FILE* out, double y) {
  const struct {
    const char* colour;
    const char* dash;
    const char* label;
  } keys[] = {
      {"#1f77b4", "none", "accepted, as recorded"},
      {"#d62728", "none", "rejected, as recorded"},
      {"#1f77b4", "6 4", "accepted, inverted"},
      {"#d62728", "6 4", "rejected, inverted"},
  };
  double x = left;
  for (const auto& k : keys) {
    std::fprintf(
        out,
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"1.5\" "
        "stroke-dasharray=\"%s\"/><text x=\"%.1f\" y=\"%.1f\" fill=\"#444\">%s</text>\n",
        x, y - 4, x + 30, y - 4, k.colour, k.dash, x + 36, y, k.label);
    x += 190;
  }
}

}  // namespace

void write_svg(std::FILE* out, const std::string& title, const std::vector<Panel>& panels,
               const Strip& map) {
  const double map_top = header + panel_height * static_cast<double>(panels.size()) + 24;
  begin(out, map_top + strip_height + 76, title);
  std::fprintf(
      out, "<text x=\"%.0f\" y=\"24\" font-size=\"15\">Records decoded against border: %s</text>\n",
      left, xml_escaped(title).c_str());
  draw_line_key(out, 46);
  for (std::size_t i = 0; i < panels.size(); ++i) {
    draw_panel(out, panels[i], header + panel_height * static_cast<double>(i));
  }
  draw_strip(out, map, map_top);
  draw_key(out, {&map}, map_top + strip_height + 64);
  std::fprintf(out, "</svg>\n");
}

void write_scan_svg(std::FILE* out, const std::string& path, const Scan& scan, double seconds) {
  const std::size_t shown = scan.chosen.value_or(0);
  const auto title_of = [&](const Signal& s) {
    std::string title =
        s.preparation == Preparation::restored ? "The restored samples" : "The samples as they are";
    if (scan.signals.size() > 2) title += ", channel " + std::to_string(s.channel + 1);
    return title;
  };
  const Signal& signal = scan.signals[shown];
  std::vector<Panel> panels{
      {title_of(signal), &signal.sweep, scan.chosen ? signal.choice : std::nullopt}};
  if (signal.preparation == Preparation::restored) {
    // The restored samples hold two levels: every border reads them alike, and their histogram
    // says nothing of the recording. Its samples as they are still show it.
    const Signal& plain = scan.signals[shown ^ 1];
    panels.push_back({title_of(plain) + ", for comparison", &plain.sweep, std::nullopt});
  }
  Strip strip{"records", seconds, {}};
  for (std::size_t i = 0; i < scan.map.size(); ++i) {
    const MapEntry& e = scan.map[i];
    strip.marks.push_back({e.start, e.end, e.status, i + 1});
  }
  write_svg(out, path, panels, strip);
}

void write_takes_svg(std::FILE* out, const std::vector<Strip>& strips,
                     const std::vector<Join>& joins) {
  constexpr double top = 50, pitch = 90;
  const double h = top + pitch * static_cast<double>(strips.size()) + 40;
  begin(out, h, "takes");
  std::fprintf(out, "<text x=\"%.0f\" y=\"24\" font-size=\"15\">Records of each take</text>\n",
               left);
  const auto y_of = [&](std::size_t strip) { return top + pitch * static_cast<double>(strip); };
  std::fprintf(out, "<g stroke=\"#888\" stroke-width=\"1\">\n");
  for (const Join& j : joins) {
    const Mark& a = strips[j.strip_a].marks[j.mark_a];
    const Mark& b = strips[j.strip_b].marks[j.mark_b];
    std::fprintf(out, "<line x1=\"%.2f\" y1=\"%.1f\" x2=\"%.2f\" y2=\"%.1f\"/>\n",
                 x_of_time(strips[j.strip_a], (a.start + a.end) / 2),
                 y_of(j.strip_a) + strip_height,
                 x_of_time(strips[j.strip_b], (b.start + b.end) / 2), y_of(j.strip_b));
  }
  std::fprintf(out, "</g>\n");
  std::vector<const Strip*> all;
  for (std::size_t i = 0; i < strips.size(); ++i) {
    draw_strip(out, strips[i], y_of(i));
    all.push_back(&strips[i]);
  }
  draw_key(out, all, y_of(strips.size()) + 10);
  std::fprintf(out, "</svg>\n");
}

}  // namespace ferrite
