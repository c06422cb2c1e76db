#include "scan/show/svg.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <utility>

#include "ferrite/frame.hpp"
#include "scan/restore/tape_signal.hpp"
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

// The layout of the pictures, in SVG user units.
constexpr double width = 900, left = 90, right = 20;
constexpr double plot_width = width - left - right;
constexpr double header = 40;
// The timeline: its title, the level, the speed, a row of damage markers, the records with
// their numbers and times beneath, and the key.
constexpr double level_top = 30, level_height = 90;
constexpr double speed_gap = 12, speed_height = 50;
constexpr double spot_row = 22, strip_height = 24;
constexpr double timeline_height =
    level_top + level_height + speed_gap + speed_height + spot_row + strip_height + 70;
// A panel is a signal's sweep and its histogram.
constexpr double plot_gap = 28, plot_height = 120;
constexpr double histogram_gap = 22, histogram_height = 60;
constexpr double panel_height = plot_gap + plot_height + histogram_gap + histogram_height + 44;
constexpr double sweep_header = 44;
// The level and the speed are drawn in columns this wide: a picture of the same size for a
// tape of any length.
constexpr double column = 2;
// The least distance between two labels of an axis.
constexpr double label_gap = 11;
// Spots closer than this across the picture are marked once.
constexpr double spot_merge = 3;
// About how long a byte lasts on the tape, in seconds: its frame and an idle cell.
constexpr double byte_seconds = (frame_cells + 1.0) / cells_per_second;

// Border b sits between the samples of value b - 1 and b, so the histogram bar of value v
// spans [v, v + 1) on the same axis.
double x_of(double border) {
  return left + plot_width * border / 256;
}

// Where a time lies across the picture of a tape `seconds` long.
double x_of_time(double seconds, double t) {
  return left + plot_width * t / std::max(seconds, 1e-9);
}

// What a reader is told a spot is, and its colour.
struct SpotKind {
  const char* what;
  const char* one;
  const char* many;
  const char* colour;
};
constexpr SpotKind spot_kinds[] = {
    {"dropout", "dropout or silence", "dropouts or silences", "#000000"},
    {"noise", "burst of noise", "bursts of noise", "#e377c2"},
    {"click", "click", "clicks", "#8c564b"},
    {"doubtful bytes", "stretch of doubtful bytes", "stretches of doubtful bytes", "#6b2f00"},
};

const SpotKind& doubtful = spot_kinds[std::size(spot_kinds) - 1];

const SpotKind& kind_of(const Spot& spot) {
  for (const SpotKind& k : spot_kinds) {
    if (spot.what == k.what) return k;
  }
  return doubtful;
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

// A title rotated along an axis at x, centred on y.
void draw_axis_title(std::FILE* out, double x, double y, const char* text) {
  std::fprintf(out,
               "<text transform=\"translate(%.1f %.1f) rotate(-90)\" text-anchor=\"middle\" "
               "fill=\"#444\">%s</text>\n",
               x, y, text);
}

void draw_frame(std::FILE* out, double top, double height) {
  std::fprintf(out,
               "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
               "stroke=\"#444\"/>\n",
               left, top, plot_width, height);
}

// Keys in a row from the left at height y: a swatch drawn by `swatch` at x, then the words.
template <class Swatch>
double draw_key_entry(std::FILE* out, double x, double y, const char* words, Swatch swatch) {
  swatch(x);
  std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\" fill=\"#444\">%s</text>\n", x + 16, y, words);
  return x + 30 + 6.5 * static_cast<double>(std::strlen(words));
}

// A key to the colours of the statuses and the kinds of spots that the strips show, in a row
// at height y.
void draw_key(std::FILE* out, const std::vector<const Strip*>& strips, double y) {
  std::vector<RecordStatus> statuses;
  std::vector<const SpotKind*> kinds;
  for (const Strip* strip : strips) {
    for (const Mark& m : strip->marks) {
      if (std::ranges::find(statuses, m.status) == statuses.end()) statuses.push_back(m.status);
    }
    for (const Spot& s : strip->spots) {
      if (std::ranges::find(kinds, &kind_of(s)) == kinds.end()) kinds.push_back(&kind_of(s));
    }
  }
  std::ranges::sort(kinds);
  double x = left;
  for (const RecordStatus status : statuses) {
    x = draw_key_entry(out, x, y, status_name(status), [&](double at) {
      std::fprintf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"12\" height=\"12\" fill=\"%s\"/>", at,
                   y - 10, colour_of(status));
    });
  }
  for (const SpotKind* kind : kinds) {
    x = draw_key_entry(out, x, y, kind->one, [&](double at) {
      std::fprintf(out, "<path d=\"M%.1f %.1fh12l-6 10z\" fill=\"%s\"/>", at, y - 10, kind->colour);
    });
  }
}

// The numbers beneath a strip: of every record where there is room, else of every 2nd, 5th,
// 10th ... and never two so close that they run together.
void draw_numbers(std::FILE* out, const Strip& strip, double seconds, double y) {
  std::size_t last = 0;
  for (const Mark& m : strip.marks) last = std::max(last, m.number);
  if (last == 0) return;
  const double room = 7 * static_cast<double>(std::to_string(last).size()) + 6;
  const double pitch = plot_width / static_cast<double>(last);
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
    const double x = (x_of_time(seconds, m.start) + x_of_time(seconds, m.end)) / 2;
    if (x < free_from) continue;
    std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\">%zu</text>\n", x, y, m.number);
    free_from = x + room;
    shown = m.number;
  }
  std::fprintf(out, "</g>\n");
}

// The ticks of the time axis at height y: every 1, 2, 5, 10, 20, 30 or 60 seconds or whole
// minutes, some ten in all.
void draw_times(std::FILE* out, double seconds, double y) {
  double step = 1;
  for (const double s : {1.0, 2.0, 5.0, 10.0, 20.0, 30.0, 60.0, 120.0, 300.0, 600.0}) {
    step = s;
    if (seconds / s <= 12) break;
  }
  std::fprintf(out, "<g fill=\"#444\" text-anchor=\"middle\">\n");
  for (double t = 0; t <= seconds; t += step) {
    const auto whole = static_cast<long>(t);
    std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\">%ld:%02ld</text>\n", x_of_time(seconds, t), y,
                 whole / 60, whole % 60);
  }
  std::fprintf(out, "</g>\n");
}

// A strip of records at height y: one rectangle per record, in the colour of its status,
// named by number and status for a reader of the file.
void draw_strip(std::FILE* out, const Strip& strip, double seconds, double y) {
  std::fprintf(out, "<g class=\"strip\" data-label=\"%s\">\n", xml_escaped(strip.label).c_str());
  std::fprintf(out,
               "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#f2f2f2\" "
               "stroke=\"#444\"/>\n",
               left, y, plot_width, strip_height);
  for (std::size_t i = 0; i < strip.marks.size(); ++i) {
    const Mark& m = strip.marks[i];
    const double x = x_of_time(seconds, m.start);
    std::fprintf(out,
                 "<rect class=\"record\" data-record=\"%zu\" data-status=\"%s\" x=\"%.2f\" "
                 "y=\"%.1f\" width=\"%.2f\" height=\"%.1f\" fill=\"%s\"/>\n",
                 i + 1, status_name(m.status), x, y, std::max(x_of_time(seconds, m.end) - x, 0.5),
                 strip_height, colour_of(m.status));
  }
  std::fprintf(out, "</g>\n");
}

// The record strip's labels in the margin: its own at the strip, and those of the numbers and
// the times beneath it.
void draw_strip_labels(std::FILE* out, const char* label, double y, bool numbers, bool times) {
  std::fprintf(out,
               "<g fill=\"#444\" text-anchor=\"end\">\n<text x=\"%.1f\" y=\"%.1f\">%s</text>\n",
               left - 8, y + strip_height / 2 + 4, label);
  if (numbers) {
    std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\">record</text>\n", left - 22,
                 y + strip_height + 12);
  }
  if (times) {
    std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\">time</text>\n", left - 22,
                 y + strip_height + (numbers ? 26 : 14));
  }
  std::fprintf(out, "</g>\n");
}

// The spots of a strip: each a marker pointing down at `marker`, and, where `from` lies above
// `to`, a line across that stretch of the picture too. Spots closer than spot_merge are one
// mark, which names them all for a reader of the file.
void draw_spots(std::FILE* out, const std::vector<Spot>& spots, double seconds, double marker,
                double from, double to) {
  std::vector<Spot> sorted = spots;
  std::ranges::stable_sort(sorted, {}, &Spot::start);
  std::vector<bool> done(sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (done[i]) continue;
    const SpotKind& kind = kind_of(sorted[i]);
    double start = sorted[i].start, end = sorted[i].end;
    std::size_t count = 0;
    for (std::size_t j = i; j < sorted.size(); ++j) {
      if (x_of_time(seconds, sorted[j].start) > x_of_time(seconds, end) + spot_merge) break;
      if (done[j] || &kind_of(sorted[j]) != &kind) continue;
      done[j] = true;
      end = std::max(end, sorted[j].end);
      ++count;
    }
    const double x0 = x_of_time(seconds, start), x1 = x_of_time(seconds, end);
    const double middle = (x0 + x1) / 2;
    std::fprintf(out,
                 "<g class=\"damage\" data-kind=\"%s\" data-start=\"%.4f\" data-end=\"%.4f\" "
                 "data-count=\"%zu\" fill=\"%s\">\n<title>%zu %s at %s</title>\n",
                 kind.what, start, end, count, kind.colour, count,
                 count == 1 ? kind.one : kind.many, clock_time(start).c_str());
    if (from < to) {
      std::fprintf(out,
                   "<rect x=\"%.2f\" y=\"%.1f\" width=\"%.2f\" height=\"%.1f\" "
                   "fill-opacity=\"0.55\"/>\n",
                   std::min(x0, middle - 0.75), from, std::max(x1 - x0, 1.5), to - from);
    }
    std::fprintf(out, "<path d=\"M%.1f %.1fh10l-5 9z\"/>\n</g>\n", middle - 5, marker);
  }
}

// For each column of the picture, the blocks of `per` seconds each that it covers, by first
// and past the last; at least one block wherever there is any.
template <class Each>
void for_each_column(double seconds, double per, std::size_t blocks, Each each) {
  if (blocks == 0) return;
  const auto columns = static_cast<std::size_t>(plot_width / column);
  for (std::size_t c = 0; c < columns; ++c) {
    const double t0 = seconds * static_cast<double>(c) / static_cast<double>(columns);
    const double t1 = seconds * static_cast<double>(c + 1) / static_cast<double>(columns);
    const auto first = std::min(blocks - 1, static_cast<std::size_t>(t0 / per));
    const auto past = std::clamp(static_cast<std::size_t>(std::ceil(t1 / per)), first + 1, blocks);
    each(left + column * static_cast<double>(c), first, past);
  }
}

// The recording's level from `top`: for each column, the band between the two levels of its
// blocks, sample value 255 at the top.
void draw_level(std::FILE* out, const Timeline& timeline, double top) {
  const auto& levels = timeline.envelope.levels;
  const double per = static_cast<double>(Envelope::block) / samples_per_second;
  std::vector<std::pair<double, double>> highs, lows;
  for_each_column(
      timeline.seconds, per, levels.size(), [&](double x, std::size_t a, std::size_t b) {
        int low = 255, high = 0;
        for (std::size_t i = a; i < b; ++i) {
          low = std::min(low, int{levels[i].low});
          high = std::max(high, int{levels[i].high});
        }
        const auto y = [&](int v) { return top + level_height * (1 - (v + 0.5) / 256); };
        // Even a flat stretch shows as a line.
        highs.push_back({x, std::min(y(high), y(low) - 1)});
        lows.push_back({x, y(low)});
      });
  std::fprintf(out, "<g class=\"level\">\n");
  std::fprintf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#e4e4e4\"/>\n",
               left, top + level_height / 2, left + plot_width, top + level_height / 2);
  if (!highs.empty()) {
    std::fprintf(out, "<path fill=\"#7f7f7f\" d=\"M");
    for (const auto& [x, y] : highs) std::fprintf(out, "%.0f %.1f %.0f %.1f ", x, y, x + column, y);
    for (auto it = lows.rbegin(); it != lows.rend(); ++it) {
      std::fprintf(out, "%.0f %.1f %.0f %.1f ", it->first + column, it->second, it->first,
                   it->second);
    }
    std::fprintf(out, "z\"/>\n");
  }
  std::fprintf(out, "</g>\n");
  draw_frame(out, top, level_height);
  draw_axis_title(out, left - 62, top + level_height / 2, "signal level");
  std::fprintf(out,
               "<g fill=\"#444\" font-size=\"11\" text-anchor=\"end\"><text x=\"%.1f\" "
               "y=\"%.1f\">high</text><text x=\"%.1f\" y=\"%.1f\">low</text></g>\n",
               left - 4, top + 10, left - 4, top + level_height - 2);
}

// The tape speed from `top`: the mean of each column's blocks, against the nominal in the
// middle, on a scale of a few percent either way.
void draw_speed(std::FILE* out, const Timeline& timeline, double top) {
  draw_frame(out, top, speed_height);
  draw_axis_title(out, left - 62, top + speed_height / 2, "speed");
  const double middle = top + speed_height / 2;
  if (timeline.speeds.empty()) {
    std::fprintf(out,
                 "<text x=\"%.1f\" y=\"%.1f\" fill=\"#444\" text-anchor=\"middle\">not measured: "
                 "no cells found</text>\n",
                 left + plot_width / 2, middle + 4);
    return;
  }
  double off = 0;
  for (const float s : timeline.speeds) off = std::max(off, std::abs(s - 1.0));
  double scale = 0.02;
  for (const double s : {0.02, 0.05, 0.1, 0.2, 0.5}) {
    scale = s;
    if (off <= s) break;
  }
  std::fprintf(out,
               "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#e4e4e4\"/>\n"
               "<g fill=\"#444\" font-size=\"11\" text-anchor=\"end\"><text x=\"%.1f\" "
               "y=\"%.1f\">+%.0f %%</text><text x=\"%.1f\" y=\"%.1f\">0 %%</text><text "
               "x=\"%.1f\" y=\"%.1f\">-%.0f %%</text></g>\n",
               left, middle, left + plot_width, middle, left - 4, top + 10, 100 * scale, left - 4,
               middle + 4, left - 4, top + speed_height - 2, 100 * scale);
  std::fprintf(out,
               "<polyline class=\"speed\" fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"1.5\" "
               "points=\"");
  for_each_column(
      timeline.seconds, timeline.speed_block, timeline.speeds.size(),
      [&](double x, std::size_t a, std::size_t b) {
        double sum = 0;
        for (std::size_t i = a; i < b; ++i) sum += timeline.speeds[i];
        const double s = std::clamp(sum / static_cast<double>(b - a) - 1, -scale, scale);
        std::fprintf(out, "%.0f,%.1f ", x + column / 2, middle - s / scale * speed_height / 2);
      });
  std::fprintf(out, "\"/>\n");
  // The mean is what the restoring puts right; a few tenths of a percent are within a
  // tape's own wobble.
  double sum = 0;
  for (const float s : timeline.speeds) sum += s;
  const double mean = sum / static_cast<double>(timeline.speeds.size()) - 1;
  std::fprintf(out,
               "<text x=\"%.1f\" y=\"%.1f\" fill=\"#1f77b4\" font-size=\"11\" "
               "text-anchor=\"end\">",
               left + plot_width - 6, top + 12);
  if (std::abs(mean) < 0.0005) {
    std::fprintf(out, "at the right speed on the whole</text>\n");
  } else {
    std::fprintf(out, "%.1f %% %s on the whole</text>\n", 100 * std::abs(mean),
                 mean > 0 ? "fast" : "slow");
  }
}

// "3 records: 2 accepted, 1 uncertain; 1 dropout or silence, 70 clicks", from the strip.
std::string summary_of(const Strip& strip) {
  std::string text =
      std::to_string(strip.marks.size()) + (strip.marks.size() == 1 ? " record" : " records");
  std::vector<RecordStatus> seen;
  for (const Mark& m : strip.marks) {
    if (std::ranges::find(seen, m.status) != seen.end()) continue;
    seen.push_back(m.status);
    const auto n = std::ranges::count(strip.marks, m.status, &Mark::status);
    text += (seen.size() == 1 ? ": " : ", ") + std::to_string(n) + " " + status_name(m.status);
  }
  if (strip.spots.empty()) return text + "; no damage seen in the signal";
  for (std::size_t k = 0; k < std::size(spot_kinds); ++k) {
    const SpotKind& kind = spot_kinds[k];
    const auto n = static_cast<std::size_t>(
        std::ranges::count_if(strip.spots, [&](const Spot& s) { return &kind_of(s) == &kind; }));
    if (n == 0) continue;
    text += (text.find(';') == std::string::npos ? "; " : ", ") + std::to_string(n) + " " +
            (n == 1 ? kind.one : kind.many);
  }
  return text;
}

// The damage of a strip, marked above its records, and the doubtful bytes, which a reading
// gives, marked inside the record they are of.
std::pair<std::vector<Spot>, std::vector<Spot>> damage_and_doubts(const Strip& strip) {
  std::pair<std::vector<Spot>, std::vector<Spot>> split;
  for (const Spot& s : strip.spots) {
    (&kind_of(s) == &doubtful ? split.second : split.first).push_back(s);
  }
  return split;
}

// The timeline from height `top`.
void draw_timeline(std::FILE* out, const Timeline& timeline, double top) {
  std::fprintf(out,
               "<g id=\"timeline\">\n<text x=\"%.1f\" y=\"%.1f\" font-size=\"14\">The tape over "
               "time: %s</text>\n",
               left, top + 18, xml_escaped(summary_of(timeline.records)).c_str());
  const double level = top + level_top;
  const double speed = level + level_height + speed_gap;
  const double spots = speed + speed_height + 8;
  const double strip = speed + speed_height + spot_row;
  draw_level(out, timeline, level);
  draw_speed(out, timeline, speed);
  draw_strip(out, timeline.records, timeline.seconds, strip);
  const auto [damage, doubts] = damage_and_doubts(timeline.records);
  draw_spots(out, damage, timeline.seconds, spots, level, level + level_height);
  draw_spots(out, doubts, timeline.seconds, strip + 2, 0, 0);
  draw_strip_labels(out, "records", strip, true, true);
  draw_numbers(out, timeline.records, timeline.seconds, strip + strip_height + 12);
  draw_times(out, timeline.seconds, strip + strip_height + 26);
  draw_key(out, {&timeline.records}, strip + strip_height + 50);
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
                 ": <tspan fill=\"#2ca02c\">chosen border %d%s (green; the pale band does as "
                 "well)</tspan>",
                 c.border, c.polarity == inverted ? ", inverted" : "");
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
  // Records of no good length run into the thousands where noise splits the cells, good ones
  // stay in the tens: both scales are logarithmic, so that neither hides the other.
  draw_log_ticks(out, plot_bottom, plot_height, static_cast<double>(most), ticks_to(most, false));
  draw_log_ticks(out, histogram_bottom, histogram_height, static_cast<double>(tallest),
                 ticks_to(tallest, true));
  draw_axis_title(out, 24, plot_top + plot_height / 2, "records read");
  draw_axis_title(out, 24, histogram_top + histogram_height / 2, "samples");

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

  std::fprintf(out, "<g stroke=\"#444\" fill=\"none\">\n");
  for (const double t : {plot_top, histogram_top}) {
    std::fprintf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n", x_of(0), t,
                 x_of(256) - x_of(0), t == plot_top ? plot_height : histogram_height);
  }
  std::fprintf(out, "</g>\n");

  // The bars over the frame, and at least six units wide inside it, so that a bar at either
  // end, where the restored samples have all theirs, still shows.
  constexpr double least_bar = 6;
  std::fprintf(out, "<g class=\"histogram\" fill=\"#555\">\n");
  int values = 0;
  for (int v = 0; v < 256; ++v) {
    const auto n = static_cast<double>(sweep.histogram[static_cast<std::size_t>(v)]);
    if (n == 0) continue;
    ++values;
    const int shown = panel.inverted ? 255 - v : v;
    const double h = log_height(n, static_cast<double>(tallest), histogram_height);
    const double w = std::max(x_of(shown + 1) - x_of(shown), least_bar);
    std::fprintf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
                 std::clamp(x_of(shown), x_of(0) + 1, x_of(256) - 1 - w), histogram_bottom - h, w,
                 h);
  }
  std::fprintf(out, "</g>\n");
  if (values <= 2) {
    std::fprintf(
        out, "<text x=\"%.1f\" y=\"%.1f\" fill=\"#444\" text-anchor=\"middle\">%s</text>\n",
        x_of(128), histogram_top + histogram_height / 2,
        values == 2 ? "two levels only: every border between them reads alike" : "one level only");
  }

  std::fprintf(out, "<g fill=\"#444\" text-anchor=\"middle\">\n");
  for (int b = 0; b <= 256; b += 32) {
    std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\">%d</text>\n", x_of(b), histogram_bottom + 16, b);
  }
  std::fprintf(out,
               "<text x=\"%.1f\" y=\"%.1f\">border: the sample value that parts the low level "
               "from the high%s</text>\n</g>\n",
               x_of(128), histogram_bottom + 32,
               panel.inverted ? " (values as read: inverted, 255 - value)" : "");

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

// The heading of the sweeps and the key to their lines, from height `top`.
void draw_sweep_header(std::FILE* out, double top) {
  std::fprintf(out,
               "<text x=\"%.1f\" y=\"%.1f\" font-size=\"15\">Records read at each border, and "
               "the samples at each value beneath</text>\n",
               left, top + 18);
  const struct {
    const char* colour;
    const char* dash;
    const char* label;
  } keys[] = {
      {"#1f77b4", "none", "of a right length, as recorded"},
      {"#d62728", "none", "broken, as recorded"},
      {"#1f77b4", "6 4", "of a right length, inverted"},
      {"#d62728", "6 4", "broken, inverted"},
  };
  double x = left;
  const double y = top + 38;
  for (const auto& k : keys) {
    x = draw_key_entry(out, x, y, k.label, [&](double at) {
      std::fprintf(out,
                   "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
                   "stroke-width=\"1.5\" stroke-dasharray=\"%s\"/>",
                   at - 16, y - 4, at + 12, y - 4, k.colour, k.dash);
    });
    x += 10;
  }
}

}  // namespace

Spot spot_of(const Damage& damage) {
  return {static_cast<double>(damage.start) / samples_per_second,
          static_cast<double>(damage.end) / samples_per_second, damage_name(damage.kind)};
}

Spot spot_of(const Doubt& doubt) {
  return {doubt.seconds, doubt.seconds + static_cast<double>(doubt.count) * byte_seconds,
          doubtful.what};
}

void write_svg(std::FILE* out, const std::string& title, const Timeline& timeline,
               const std::vector<Panel>& panels) {
  const double sweeps = header + timeline_height;
  begin(out, sweeps + sweep_header + panel_height * static_cast<double>(panels.size()), title);
  std::fprintf(out, "<text x=\"%.0f\" y=\"24\" font-size=\"15\">%s</text>\n", left,
               xml_escaped(title).c_str());
  draw_timeline(out, timeline, header);
  draw_sweep_header(out, sweeps);
  for (std::size_t i = 0; i < panels.size(); ++i) {
    draw_panel(out, panels[i], sweeps + sweep_header + panel_height * static_cast<double>(i));
  }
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
  const bool inverted_chosen = scan.chosen && signal.choice->polarity == inverted;
  std::vector<Panel> panels{{title_of(signal), &signal.sweep,
                             scan.chosen ? signal.choice : std::nullopt, inverted_chosen}};
  if (signal.preparation == Preparation::restored) {
    // The restored samples hold two levels: every border reads them alike, and their histogram
    // says nothing of the recording. Its samples as they are still show it.
    const Signal& plain = scan.signals[shown ^ 1];
    panels.push_back(
        {title_of(plain) + ", for comparison", &plain.sweep, std::nullopt, inverted_chosen});
  }
  Timeline timeline{seconds,
                    scan.envelope,
                    scan.signals[shown | 1].restored.speeds,
                    static_cast<double>(input::block_samples) / samples_per_second,
                    {"records", {}, {}}};
  for (std::size_t i = 0; i < scan.map.size(); ++i) {
    const MapEntry& e = scan.map[i];
    timeline.records.marks.push_back({e.start, e.end, e.status, i + 1});
  }
  for (const MapEntry& e : scan.map) {
    for (const Doubt& d : e.doubts) timeline.records.spots.push_back(spot_of(d));
  }
  for (const Damage& d : scan.damage) timeline.records.spots.push_back(spot_of(d));
  write_svg(out, path, timeline, panels);
}

void write_takes_svg(std::FILE* out, double seconds, const std::vector<Strip>& takes,
                     const Strip& merged, const std::vector<Join>& joins) {
  constexpr double top = 70, pitch = 52, legend_line = 16;
  const double merged_top = top + pitch * static_cast<double>(takes.size());
  const double legend = merged_top + strip_height + 50;
  begin(out, legend + legend_line * static_cast<double>(takes.size()) + 36, "takes");
  std::fprintf(out,
               "<text x=\"%.0f\" y=\"24\" font-size=\"15\">The takes along one time axis of "
               "the tape: each copy in the colour of its own take's reading</text>\n",
               left);
  const auto y_of = [&](std::size_t strip) {
    return strip == takes.size() ? merged_top : top + pitch * static_cast<double>(strip);
  };
  const auto& strip_of = [&](std::size_t strip) -> const Strip& {
    return strip == takes.size() ? merged : takes[strip];
  };
  // The lines run between the rows, where no label stands: the rows' names are in the margin.
  std::fprintf(out, "<g class=\"joins\" stroke=\"#888\" stroke-width=\"1\">\n");
  for (const Join& j : joins) {
    const Mark& a = strip_of(j.strip_a).marks[j.mark_a];
    const Mark& b = strip_of(j.strip_b).marks[j.mark_b];
    std::fprintf(out, "<line x1=\"%.2f\" y1=\"%.1f\" x2=\"%.2f\" y2=\"%.1f\"/>\n",
                 x_of_time(seconds, (a.start + a.end) / 2), y_of(j.strip_a) + strip_height,
                 x_of_time(seconds, (b.start + b.end) / 2), y_of(j.strip_b));
  }
  std::fprintf(out, "</g>\n");
  std::vector<const Strip*> all;
  for (std::size_t i = 0; i <= takes.size(); ++i) {
    const Strip& strip = strip_of(i);
    draw_strip(out, strip, seconds, y_of(i));
    const auto [damage, doubts] = damage_and_doubts(strip);
    draw_spots(out, damage, seconds, y_of(i) - 10, 0, 0);
    draw_spots(out, doubts, seconds, y_of(i) + 2, 0, 0);
    const std::string label = i == takes.size() ? "merged" : "take " + std::to_string(i + 1);
    draw_strip_labels(out, label.c_str(), y_of(i), i == takes.size(), i == takes.size());
    all.push_back(&strip);
  }
  draw_numbers(out, merged, seconds, merged_top + strip_height + 12);
  draw_times(out, seconds, merged_top + strip_height + 26);
  draw_key(out, all, legend);
  std::fprintf(out, "<g fill=\"#444\">\n");
  for (std::size_t i = 0; i < takes.size(); ++i) {
    std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\">take %zu: %s</text>\n", left,
                 legend + legend_line * static_cast<double>(i + 1) + 6, i + 1,
                 xml_escaped(takes[i].label).c_str());
  }
  std::fprintf(out, "</g>\n</svg>\n");
}

}  // namespace ferrite
