#include "scan.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "ferrite.hpp"

namespace ferrite {

namespace {

// Takes the decoded bytes in place of the tape image writer: the advisor only counts them.
struct ByteCounter {
  void putbyte(int byte) {
    if (byte >= 0) ++totalcount;
  }
  std::uint64_t totalcount = 0;
};

struct GapCounter {
  void operator()(const Gap& gap) {
    ++score.gaps;
    if (!accepted(gap.length)) {
      ++score.rejected;
    } else if (gap.length != 0) {
      ++score.accepted;
    }
  }
  Score score;
};

bool better(const Score& a, const Score& b) {
  return a.accepted != b.accepted ? a.accepted > b.accepted : a.rejected < b.rejected;
}

bool same_score(const Score& a, const Score& b) {
  return a.accepted == b.accepted && a.rejected == b.rejected;
}

// The best border of one polarity, in the middle of the widest stretch that scores as well.
Choice best_of(const std::array<Score, 256>& scores, Polarity polarity) {
  int best = first_border;
  for (int b = first_border + 1; b <= last_border; ++b) {
    if (better(scores[static_cast<std::size_t>(b)], scores[static_cast<std::size_t>(best)])) {
      best = b;
    }
  }
  const Score& top = scores[static_cast<std::size_t>(best)];
  Choice choice{polarity, best, best, best};
  for (int from = first_border; from <= last_border;) {
    int to = from;
    if (same_score(scores[static_cast<std::size_t>(from)], top)) {
      while (to < last_border && same_score(scores[static_cast<std::size_t>(to + 1)], top)) ++to;
      if (to - from > choice.to - choice.from) choice = {polarity, (from + to) / 2, from, to};
    }
    from = to + 1;
  }
  return choice;
}

// Reads `samples` as the converter reads a file, with `border`, and hands the runs to
// `timing`.
template <class Timing>
void measure(std::span<const std::uint8_t> samples, int border, Timing& timing) {
  // fmemopen wants a buffer even for an empty recording.
  static const std::uint8_t nothing = 0;
  std::FILE* infile = fmemopen(
      const_cast<std::uint8_t*>(samples.empty() ? &nothing : samples.data()), samples.size(), "rb");
  // Only memory runs out here; counts of nothing would pass for a border that decodes nothing.
  if (!infile) throw std::bad_alloc();
  LevelReader reader{infile, border};
  measure_runs(reader, timing);
  std::fclose(infile);
}

struct Counts {
  Score score() const {
    Score s = report.score;
    s.bytes = writer.totalcount;
    return s;
  }
  ByteCounter writer;
  GapCounter report;
};

// The inverted signal, 255 - s, is below border 256 - b exactly where the signal as recorded
// is at or above b: the same runs with the other level. So one pass over the samples with b
// scores b as recorded and 256 - b inverted. The inverted decode would begin with an empty
// run where this one does not, or not where this one does; an empty run gives no cell.
template <class Recorded, class Inverted>
struct BothPolarities {
  void putint(std::uint64_t length, int level) {
    recorded.putint(length, level);
    inverted.putint(length, level ^ 1);
  }
  Recorded recorded;
  Inverted inverted;
};

}  // namespace

Score score(std::span<const std::uint8_t> samples, int border) {
  Counts counts;
  auto timing = cell_pipeline(counts.writer, counts.report);
  measure(samples, border, timing);
  return counts.score();
}

Sweep sweep(std::span<const std::uint8_t> samples,
            const std::function<void(std::size_t, std::size_t)>& progress) {
  Sweep result;
  for (const std::uint8_t s : samples) ++result.histogram[s];

  // Borders b - 1 and b tell apart only the samples of value b - 1: where there are none, b
  // decodes as b - 1 does and needs no decode of its own.
  const auto count = [&](int polarity, int value) {
    return result.histogram[static_cast<std::size_t>(polarity ? 255 - value : value)];
  };
  const auto needed = [&](int polarity, int b) {
    return b == first_border || count(polarity, b - 1) != 0;
  };
  std::vector<int> jobs;
  for (int b = first_border; b <= last_border; ++b) {
    if (needed(as_recorded, b) || needed(inverted, 256 - b)) jobs.push_back(b);
  }

  std::atomic<std::size_t> next{0}, done{0};
  const auto work = [&] {
    for (;;) {
      const std::size_t i = next++;
      if (i >= jobs.size()) return;
      const int b = jobs[i];
      Counts recorded, flipped;
      BothPolarities both{cell_pipeline(recorded.writer, recorded.report),
                          cell_pipeline(flipped.writer, flipped.report)};
      measure(samples, b, both);
      result.scores[as_recorded][static_cast<std::size_t>(b)] = recorded.score();
      result.scores[inverted][static_cast<std::size_t>(256 - b)] = flipped.score();
      ++done;
    }
  };
  const std::size_t workers =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, jobs.size());
  std::vector<std::jthread> threads;
  for (std::size_t t = 0; t < workers; ++t) threads.emplace_back(work);
  while (done < jobs.size()) {
    progress(done, jobs.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  threads.clear();
  progress(jobs.size(), jobs.size());

  for (int polarity : {as_recorded, inverted}) {
    auto& scores = result.scores[static_cast<std::size_t>(polarity)];
    for (int b = first_border + 1; b <= last_border; ++b) {
      if (!needed(polarity, b))
        scores[static_cast<std::size_t>(b)] = scores[static_cast<std::size_t>(b - 1)];
    }
  }
  return result;
}

std::optional<Choice> choose(const Sweep& sweep) {
  const Choice recorded = best_of(sweep.scores[as_recorded], as_recorded);
  const Choice flipped = best_of(sweep.scores[inverted], inverted);
  const auto& of = [&](const Choice& c) {
    return sweep.scores[c.polarity][static_cast<std::size_t>(c.border)];
  };
  const Choice& best = better(of(flipped), of(recorded)) ? flipped : recorded;
  if (of(best).accepted == 0) return std::nullopt;
  return best;
}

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
constexpr double height = 560;

// Border b sits between the samples of value b - 1 and b, so the histogram bar of value v
// spans [v, v + 1) on the same axis.
double x_of(double border) {
  return left + (width - left - right) * border / 256;
}

}  // namespace

void write_svg(std::FILE* out, const std::string& title, const Sweep& sweep,
               const std::optional<Choice>& choice) {
  std::uint64_t most = 1;
  for (const auto& scores : sweep.scores) {
    for (const Score& s : scores) most = std::max({most, s.accepted, s.rejected});
  }
  // Rejected records run into the thousands where noise splits the cells, accepted ones stay
  // in the tens: both scales are logarithmic, so that neither hides the other.
  const double log_most = std::log10(1 + static_cast<double>(most));
  std::uint64_t tallest = 1;
  for (const std::uint64_t n : sweep.histogram) tallest = std::max(tallest, n);

  std::fprintf(out,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
               "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
               width, height, width, height);
  const std::string name = xml_escaped(title);
  std::fprintf(out, "<title>ferrite-scan: %s</title>\n", name.c_str());
  std::fprintf(out, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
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
    std::uint64_t Score::*count;
    const char* colour;
    const char* dash;
    const char* label;
  } lines[] = {
      {as_recorded, &Score::accepted, "#1f77b4", "none", "accepted, as recorded"},
      {as_recorded, &Score::rejected, "#d62728", "none", "rejected, as recorded"},
      {inverted, &Score::accepted, "#1f77b4", "6 4", "accepted, inverted"},
      {inverted, &Score::rejected, "#d62728", "6 4", "rejected, inverted"},
  };
  int row = 0;
  for (const auto& line : lines) {
    std::fprintf(out,
                 "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" "
                 "stroke-dasharray=\"%s\" points=\"",
                 line.colour, line.dash);
    for (int b = first_border; b <= last_border; ++b) {
      const auto n =
          static_cast<double>(sweep.scores[line.polarity][static_cast<std::size_t>(b)].*line.count);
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
  std::fprintf(out, "</svg>\n");
}

}  // namespace ferrite
