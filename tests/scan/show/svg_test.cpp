// The pictures: a record is drawn in the colour of its status and named by the word the map
// and the merge give it, the same word in the key beneath; every stretch of damage is marked
// at its time, however long the tape; the histogram shows the values as read; and the lines
// that join the takes' copies cross no label.
#include "scan/show/svg.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace ferrite {
namespace {

std::string svg_of(const std::function<void(std::FILE*)>& write) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  write(out);
  std::fclose(out);
  std::string svg{text, size};
  std::free(text);
  return svg;
}

std::string takes_svg(const std::vector<Strip>& strips) {
  return svg_of([&](std::FILE* out) { write_takes_svg(out, 10, strips, {"merged", {}, {}}, {}); });
}

// The layout's plot runs from here across the picture of 900 units, 20 short of its right edge.
constexpr double plot_left = 90, plot_width = 900 - plot_left - 20;

// The damage marks of a picture.
struct DamageMark {
  std::string kind;
  double start, end;
  std::size_t count;
};

std::vector<DamageMark> damage_marks(const std::string& svg) {
  static const std::regex mark{
      R"re(<g class="damage" data-kind="([a-z ]+)" data-start="([0-9.]+)" data-end="([0-9.]+)" data-count="([0-9]+)")re"};
  std::vector<DamageMark> marks;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), mark); it != std::sregex_iterator();
       ++it) {
    marks.push_back({(*it)[1], std::stod((*it)[2]), std::stod((*it)[3]), std::stoul((*it)[4])});
  }
  return marks;
}

// The lines of `text` that hold `needle`.
std::vector<std::string> lines_with(const std::string& text, const std::string& needle) {
  std::vector<std::string> found;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    const std::size_t from = text.rfind('\n', at) + 1;
    found.push_back(text.substr(from, text.find('\n', at) - from));
  }
  return found;
}

TEST(Svg, DrawsEachStatusInItsColourNamedByItsWord) {
  const struct {
    RecordStatus status;
    std::string word, colour;
  } statuses[] = {
      {RecordStatus::verified, "verified", "#1a7f37"},
      {RecordStatus::accepted, "accepted", "#1f77b4"},
      {RecordStatus::uncertain, "uncertain", "#ff7f0e"},
      {RecordStatus::conflict, "conflict", "#9467bd"},
      {RecordStatus::rejected, "rejected", "#d62728"},
      {RecordStatus::left_out, "left out", "#bbbbbb"},
  };
  Strip strip{"take", {}, {}};
  for (const auto& s : statuses) strip.marks.push_back({0, 1, s.status, 0});
  // A status drawn twice is in the key once.
  strip.marks.push_back({2, 3, statuses[0].status, 0});
  const std::string svg = takes_svg({strip});
  for (std::size_t i = 0; i < std::size(statuses); ++i) {
    const auto& s = statuses[i];
    const auto records = lines_with(svg, "data-record=\"" + std::to_string(i + 1) + "\"");
    ASSERT_EQ(records.size(), 1u) << s.word;
    EXPECT_NE(records[0].find("data-status=\"" + s.word + "\""), std::string::npos) << records[0];
    EXPECT_NE(records[0].find("fill=\"" + s.colour + "\""), std::string::npos) << records[0];
    const auto key = lines_with(svg, ">" + s.word + "</text>");
    ASSERT_EQ(key.size(), 1u) << s.word;
    EXPECT_NE(key[0].find("fill=\"" + s.colour + "\"/><text"), std::string::npos) << key[0];
  }
}

TEST(Svg, MarksEveryStretchOfDamageAtItsTimeAndSpotsTooCloseToTellApartOnce) {
  Timeline timeline{10, {}, {}, 1, {"records", {{0.5, 9.5, RecordStatus::accepted, 1}}, {}}};
  timeline.records.spots = {
      {1.0, 1.0001, "click"}, {1.001, 1.0011, "click"},  // one pixel apart
      {5.0, 5.02, "dropout"}, {5.01, 5.0101, "click"},   // of two kinds: two marks
      {8.0, 8.002, "noise"},  {9.0, 9.1, "doubtful bytes"},
  };
  const std::string svg = svg_of([&](std::FILE* out) { write_svg(out, "t", timeline, {}); });
  const std::vector<DamageMark> marks = damage_marks(svg);
  ASSERT_EQ(marks.size(), 5u) << svg;
  std::size_t counted = 0;
  for (const Spot& spot : timeline.records.spots) {
    const auto covers = [&](const DamageMark& m) {
      return m.kind == spot.what && m.start <= spot.start + 1e-4 && m.end >= spot.end - 1e-4;
    };
    EXPECT_EQ(std::ranges::count_if(marks, covers), 1) << spot.what << " at " << spot.start;
  }
  for (const DamageMark& m : marks) counted += m.count;
  EXPECT_EQ(counted, timeline.records.spots.size());
  // The title counts them as the finder gave them, each in plain words.
  EXPECT_NE(svg.find("1 record: 1 accepted; 1 dropout or silence, 1 burst of noise, 3 clicks, 1 "
                     "stretch of doubtful bytes"),
            std::string::npos);
}

TEST(Svg, AThirtyMinuteTapeFullOfClicksStaysAFewHundredKilobytes) {
  constexpr double seconds = 30 * 60;
  Timeline timeline;
  timeline.seconds = seconds;
  timeline.envelope.levels.assign(static_cast<std::size_t>(seconds * 44100 / Envelope::block) + 1,
                                  {30, 220});
  timeline.speeds.assign(static_cast<std::size_t>(seconds * 44100 / 4096) + 1, 1.01f);
  timeline.speed_block = 4096.0 / 44100;
  for (std::size_t i = 0; i < 600; ++i) {
    const double start = 3.0 * static_cast<double>(i);
    timeline.records.marks.push_back({start, start + 2.5, RecordStatus::accepted, i + 1});
  }
  std::mt19937 random{1};
  std::uniform_real_distribution<double> anywhere{0, seconds};
  for (int i = 0; i < 15 * 60 * 30; ++i) {
    const double t = anywhere(random);
    timeline.records.spots.push_back({t, t + 1e-5, i % 100 == 0 ? "dropout" : "click"});
  }
  const std::string svg = svg_of([&](std::FILE* out) { write_svg(out, "long", timeline, {}); });
  EXPECT_LT(svg.size(), 300'000u);
  std::size_t counted = 0;
  for (const DamageMark& m : damage_marks(svg)) counted += m.count;
  EXPECT_EQ(counted, timeline.records.spots.size());
}

TEST(Svg, HistogramShowsTheValuesAsReadInsideItsFrame) {
  const struct {
    std::vector<int> values;
    bool inverted;
    // Where each bar is to lie, from the left of the plot across it.
    std::vector<std::pair<double, double>> within;
  } cases[] = {
      // A bar is a few units wider than a value.
      {{10}, false, {{10.0 / 256, 10.0 / 256 + 0.01}}},
      {{10}, true, {{245.0 / 256, 245.0 / 256 + 0.01}}},
      // The restored samples' two levels: inside the frame, not on it.
      {{0, 255}, false, {{0.001, 0.02}, {0.98, 0.999}}},
  };
  for (const auto& c : cases) {
    Sweep sweep;
    for (const int v : c.values) sweep.histogram[static_cast<std::size_t>(v)] = 1000;
    const std::string svg = svg_of([&](std::FILE* out) {
      write_svg(out, "t", Timeline{}, {Panel{"p", &sweep, std::nullopt, c.inverted}});
    });
    const std::size_t group = svg.find("<g class=\"histogram\"");
    ASSERT_NE(group, std::string::npos);
    const std::string bars = svg.substr(group, svg.find("</g>", group) - group);
    static const std::regex bar{R"re(<rect x="([0-9.]+)" y="[0-9.]+" width="([0-9.]+)")re"};
    std::vector<std::pair<double, double>> found;
    for (auto it = std::sregex_iterator(bars.begin(), bars.end(), bar);
         it != std::sregex_iterator(); ++it) {
      const double x = (std::stod((*it)[1]) - plot_left) / plot_width;
      found.push_back({x, x + std::stod((*it)[2]) / plot_width});
    }
    ASSERT_EQ(found.size(), c.within.size()) << bars;
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_GE(found[i].first, c.within[i].first - 1e-3) << bars;
      EXPECT_LE(found[i].second, c.within[i].second + 1e-3) << bars;
      // Wide enough to be seen.
      EXPECT_GE((found[i].second - found[i].first) * plot_width, 3) << bars;
    }
  }
}

TEST(Svg, TakesAreJoinedClearOfEveryLabel) {
  const auto strip = [](double shift) {
    return Strip{"a take with a long name.wav",
                 {{1 + shift, 4 + shift, RecordStatus::accepted, 1},
                  {5 + shift, 6 + shift, RecordStatus::uncertain, 2}},
                 {{2 + shift, 2.1 + shift, "dropout"}}};
  };
  const std::vector<Strip> takes{strip(0), strip(0.5), strip(-0.5)};
  const Strip merged{
      "merged", {{1, 4, RecordStatus::verified, 1}, {5, 6, RecordStatus::conflict, 2}}, {}};
  std::vector<Join> joins;
  for (std::size_t mark = 0; mark < 2; ++mark) {
    joins.push_back({0, mark, 1, mark});
    joins.push_back({1, mark, 2, mark});
    joins.push_back({2, mark, 3, mark});
  }
  const std::string svg =
      svg_of([&](std::FILE* out) { write_takes_svg(out, 8, takes, merged, joins); });
  static const std::regex line{
      R"re(<line x1="([0-9.]+)" y1="([0-9.]+)" x2="([0-9.]+)" y2="([0-9.]+)"/>)re"};
  static const std::regex text{R"re(<text x="([0-9.]+)" y="([0-9.]+)"[^>]*>([^<]*)<)re"};
  const std::size_t group = svg.find("<g class=\"joins\"");
  const std::string lines = svg.substr(group, svg.find("</g>", group) - group);
  std::size_t seen = 0;
  for (auto l = std::sregex_iterator(lines.begin(), lines.end(), line); l != std::sregex_iterator();
       ++l, ++seen) {
    const double x1 = std::stod((*l)[1]), y1 = std::stod((*l)[2]);
    const double x2 = std::stod((*l)[3]), y2 = std::stod((*l)[4]);
    for (auto t = std::sregex_iterator(svg.begin(), svg.end(), text); t != std::sregex_iterator();
         ++t) {
      const double x = std::stod((*t)[1]), y = std::stod((*t)[2]);
      // A label's text runs some 10 units above its baseline and to the right of x, or ends
      // at x where it stands in the margin.
      const bool beside = x < plot_left ? std::min(x1, x2) > x : false;
      const bool apart = y < std::min(y1, y2) || y - 10 > std::max(y1, y2);
      EXPECT_TRUE(beside || apart) << "a join crosses \"" << (*t)[3] << "\"";
    }
  }
  EXPECT_EQ(seen, joins.size());
}

}  // namespace
}  // namespace ferrite
