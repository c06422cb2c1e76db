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

// The layout of the picture, in SVG user units.
constexpr double width = 900, left = 70, right = 20;
constexpr double plot_top = 50, plot_height = 260;
constexpr double histogram_top = 370, histogram_height = 130;
constexpr double map_top = 570, strip_height = 24;
constexpr double height = 660;

// Border b sits between the samples of value b - 1 and b, so the histogram bar of value v
// spans [v, v + 1) on the same axis.
double x_of(double border) {
  return left + (width - left - right) * border / 256;
}

const char* colour_of(RecordStatus status) {
  switch (status) {
    case RecordStatus::verified:
      return "#1a7f37";
    case RecordStatus::majority:
      return "#54a24b";
    case RecordStatus::accepted:
      return "#1f77b4";
    case RecordStatus::uncertain:
      return "#ff7f0e";
    case RecordStatus::conflict:
      return "#9467bd";
    case RecordStatus::left_out:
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

// A strip of records at height y, with ticks of its time axis beneath: one rectangle per
// record, in the colour of its status, named by number and status for a reader of the file.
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
  // A tick every 1, 2, 5, 10, 20, 30 or 60 seconds or whole minutes, some ten in all.
  double step = 1;
  for (const double s : {1.0, 2.0, 5.0, 10.0, 20.0, 30.0, 60.0, 120.0, 300.0, 600.0}) {
    step = s;
    if (strip.seconds / s <= 12) break;
  }
  std::fprintf(out, "<g fill=\"#444\" text-anchor=\"middle\">\n");
  for (double t = 0; t <= strip.seconds; t += step) {
    const auto whole = static_cast<long>(t);
    std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\">%ld:%02ld</text>\n", x_of_time(strip, t),
                 y + strip_height + 14, whole / 60, whole % 60);
  }
  std::fprintf(out, "</g>\n<text x=\"%.1f\" y=\"%.1f\" fill=\"#444\">%s</text>\n", left, y - 5,
               xml_escaped(strip.label).c_str());
  std::fprintf(out, "</g>\n");
}

}  // namespace

void write_svg(std::FILE* out, const std::string& title, const Sweep& sweep,
               const std::optional<Choice>& choice, const Strip& map) {
  std::uint64_t most = 1;
  for (const auto& by_border : sweep.counts) {
    for (const Counts& c : by_border)
      most = std::max({most, c.records.accepted, c.records.rejected});
  }
  // Rejected records run into the thousands where noise splits the cells, accepted ones stay
  // in the tens: both scales are logarithmic, so that neither hides the other.
  const double log_most = std::log10(1 + static_cast<double>(most));
  std::uint64_t tallest = 1;
  for (const std::uint64_t n : sweep.histogram) tallest = std::max(tallest, n);

  begin(out, height, title);
  const std::string name = xml_escaped(title);
  std::fprintf(
      out, "<text x=\"%.0f\" y=\"24\" font-size=\"15\">Records decoded against border: %s</text>\n",
      left, name.c_str());

  // Axes and labels.
  const double plot_bottom = plot_top + plot_height;
  const double histogram_bottom = histogram_top + histogram_height;
  std::fprintf(out, "<g stroke=\"#444\" fill=\"none\">\n");
  std::fprintf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n", x_of(0),
               plot_top, x_of(256) - x_of(0), plot_height);
  std::fprintf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n", x_of(0),
               histogram_top, x_of(256) - x_of(0), histogram_height);
  std::fprintf(out, "</g>\n<g fill=\"#444\" text-anchor=\"middle\">\n");
  for (int b = 0; b <= 256; b += 32) {
    std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\">%d</text>\n", x_of(b), histogram_bottom + 16, b);
  }
  std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\">border (sample value)</text>\n", x_of(128),
               histogram_bottom + 34);
  std::fprintf(out, "</g>\n<g fill=\"#444\" text-anchor=\"end\">\n");
  std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\">%" PRIu64 "</text>\n", left - 6, plot_top + 4,
               most);
  std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\">0</text>\n", left - 6, plot_bottom + 4);
  std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\">records</text>\n", left - 6,
               plot_top + plot_height / 2);
  std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\">(log)</text>\n", left - 6,
               plot_top + plot_height / 2 + 14);
  std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\">samples</text>\n", left - 6,
               histogram_top + histogram_height / 2);
  std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\">(log)</text>\n", left - 6,
               histogram_top + histogram_height / 2 + 14);
  std::fprintf(out, "</g>\n");

  // One line per count and polarity: solid as recorded, dashed inverted.
  const struct {
    Polarity polarity;
    std::uint64_t Tally::*count;
    const char* colour;
    const char* dash;
    const char* label;
  } lines[] = {
      {as_recorded, &Tally::accepted, "#1f77b4", "none", "accepted, as recorded"},
      {as_recorded, &Tally::rejected, "#d62728", "none", "rejected, as recorded"},
      {inverted, &Tally::accepted, "#1f77b4", "6 4", "accepted, inverted"},
      {inverted, &Tally::rejected, "#d62728", "6 4", "rejected, inverted"},
  };
  int row = 0;
  for (const auto& line : lines) {
    std::fprintf(out,
                 "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" "
                 "stroke-dasharray=\"%s\" points=\"",
                 line.colour, line.dash);
    for (int b = first_border; b <= last_border; ++b) {
      const auto n = static_cast<double>(sweep.at(line.polarity, b).records.*line.count);
      std::fprintf(out, "%.1f,%.1f ", x_of(b),
                   plot_bottom - plot_height * std::log10(1 + n) / log_most);
    }
    std::fprintf(out, "\"/>\n");
    const double y = plot_top + 16 + 16 * row++;
    std::fprintf(
        out,
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"1.5\" "
        "stroke-dasharray=\"%s\"/><text x=\"%.1f\" y=\"%.1f\">%s</text>\n",
        width - right - 190, y - 4, width - right - 160, y - 4, line.colour, line.dash,
        width - right - 154, y, line.label);
  }

  std::fprintf(out, "<g fill=\"#7f7f7f\">\n");
  const double log_tallest = std::log10(1 + static_cast<double>(tallest));
  for (int v = 0; v < 256; ++v) {
    const auto n = static_cast<double>(sweep.histogram[static_cast<std::size_t>(v)]);
    if (n == 0) continue;
    const double h = histogram_height * std::log10(1 + n) / log_tallest;
    std::fprintf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n", x_of(v),
                 histogram_bottom - h, x_of(v + 1) - x_of(v), h);
  }
  std::fprintf(out, "</g>\n");

  if (choice) {
    const double x = x_of(choice->border);
    std::fprintf(
        out,
        "<g id=\"chosen-border\" data-border=\"%d\" data-polarity=\"%s\">\n"
        "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#2ca02c\" "
        "fill-opacity=\"0.12\"/>\n"
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#2ca02c\" "
        "stroke-width=\"2\"/>\n"
        "<text x=\"%.1f\" y=\"%.1f\" fill=\"#2ca02c\" text-anchor=\"middle\">border %d%s</text>\n"
        "</g>\n",
        choice->border, choice->polarity == inverted ? "inverted" : "as recorded",
        x_of(choice->from), plot_top, x_of(choice->to) - x_of(choice->from), plot_height, x,
        plot_top, x, histogram_bottom, x, plot_top - 6, choice->border,
        choice->polarity == inverted ? ", inverted" : "");
  }
  draw_strip(out, map, map_top);
  draw_key(out, {&map}, map_top + strip_height + 36);
  std::fprintf(out, "</svg>\n");
}

void write_takes_svg(std::FILE* out, const std::vector<Strip>& strips,
                     const std::vector<Join>& joins) {
  constexpr double top = 50, pitch = 80;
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
