// Choosing the setting: the rule over borders and polarities, and over signals.
#include "scan/sweep/choose.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ferrite::test {
namespace {

// Checks how one border and polarity are picked from a sweep's counts, when the other polarity
// counts as a rival, and which of several signals wins. Each sweep is built from stretches, runs
// of neighbouring borders that share the same tally and the same count accepted by the report. The
// tests pass such sweeps to the rule and compare the border and the ends of the stretch it lies
// in.
struct Stretch {
  int from, to;
  Tally records;
  std::uint64_t reported = 0;
};

Sweep sweep_of(const std::vector<Stretch>& recorded, const std::vector<Stretch>& flipped = {}) {
  Sweep sweep;
  for (const auto& [polarity, stretches] :
       {std::pair{as_recorded, recorded}, std::pair{inverted, flipped}}) {
    for (const Stretch& s : stretches) {
      // Both ends are included, so 40 to 41 fills two borders. Where stretches overlap the later
      // one wins, and borders in none keep their default counts.
      for (int b = s.from; b <= s.to; ++b) {
        auto& c = sweep.counts[polarity][static_cast<std::size_t>(b)];
        c.records = s.records;
        c.report.accepted = s.reported;
      }
    }
  }
  return sweep;
}

// The border is the middle of the stretch, rounded down: 40 to 41 gives 40, and 1 to 255 gives
// 128. Width decides only within one polarity: 10 to 20 as recorded still beats 50 to 200 inverted
// when the tallies tie, unless the report accepts more for the inverted one.
TEST(Choose, PrefersAcceptedThenFewestRejectedThenTheMiddleOfTheWidestStretch) {
  const Tally two{2, 0}, two_with_error{2, 1}, one{1, 0};
  const struct {
    std::string name;
    Sweep sweep;
    Polarity polarity;
    int border, from, to;
  } table[] = {
      {"one stretch", sweep_of({{40, 120, two}}), as_recorded, 80, 40, 120},
      {"even width takes the lower middle", sweep_of({{40, 41, two}}), as_recorded, 40, 40, 41},
      {"the widest of two stretches", sweep_of({{10, 20, two}, {50, 90, two}}), as_recorded, 70, 50,
       90},
      {"the first of two as wide", sweep_of({{10, 20, two}, {50, 60, two}}), as_recorded, 15, 10,
       20},
      {"more accepted beats wider", sweep_of({{10, 100, one}, {150, 152, two}}), as_recorded, 151,
       150, 152},
      {"fewer rejected beats wider", sweep_of({{10, 100, two_with_error}, {150, 152, two}}),
       as_recorded, 151, 150, 152},
      {"the edges of the range", sweep_of({{1, 255, two}}), as_recorded, 128, 1, 255},
      {"inverted when strictly better", sweep_of({{10, 100, one}}, {{150, 152, two}}), inverted,
       151, 150, 152},
      {"recorded when as good", sweep_of({{10, 20, two}}, {{50, 200, two}}), as_recorded, 15, 10,
       20},
      {"on a tie, the polarity whose report accepts more",
       sweep_of({{10, 200, two, 0}}, {{50, 60, two, 1}}), inverted, 55, 50, 60},
  };
  for (const auto& row : table) {
    const auto choice = choose(row.sweep);
    ASSERT_TRUE(choice) << row.name;
    EXPECT_EQ(choice->polarity, row.polarity) << row.name;
    EXPECT_EQ(choice->border, row.border) << row.name;
    EXPECT_EQ(choice->from, row.from) << row.name;
    EXPECT_EQ(choice->to, row.to) << row.name;
  }
  // Rejected records alone, even 5 at every border, give no choice, and neither does an empty
  // sweep.
  EXPECT_FALSE(choose(sweep_of({{1, 255, Tally{0, 5}}})));
  EXPECT_FALSE(choose(Sweep{}));
}

TEST(Choose, NamesAnotherPolarityThatDoesJustAsWell) {
  const Tally two{2, 0};
  const Sweep tie = sweep_of({{10, 100, two, 1}}, {{150, 160, two, 1}});
  // This choice comes from the recorded stretch 10 to 100, which the last two sweeps repeat, so it
  // fits them as well.
  const auto choice = choose(tie);
  ASSERT_TRUE(choice);
  const auto other = rival(tie, *choice);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->polarity, inverted);
  EXPECT_EQ(other->border, 155);
  // Fewer records, or fewer accepted by ferrite's report, is no rival.
  EXPECT_FALSE(rival(sweep_of({{10, 100, two, 1}}, {{150, 160, {1, 0}, 1}}), *choice));
  EXPECT_FALSE(rival(sweep_of({{10, 100, two, 1}}, {{150, 160, two, 0}}), *choice));
}

// The result is an index into the list, and signals without a choice are passed over. Unlike
// between polarities, width settles a tie here: 10 to 90 beats 10 to 20 although it comes second.
// With equal widths too, the first is kept.
TEST(Choose, TheSignalWhoseRecordsDoBestThenTheWidest) {
  const auto c = [](int from, int to, Tally t) {
    return std::optional<Choice>{Choice{{as_recorded, (from + to) / 2}, from, to, t}};
  };
  const std::optional<Choice> none;
  EXPECT_EQ(choose_signal(std::vector{none, none}), std::nullopt);
  EXPECT_EQ(choose_signal(std::vector{none, c(10, 20, {1, 0})}), 1u);
  EXPECT_EQ(choose_signal(std::vector{c(10, 90, {1, 0}), c(10, 20, {2, 0})}), 1u);
  EXPECT_EQ(choose_signal(std::vector{c(10, 90, {2, 1}), c(10, 20, {2, 0})}), 1u);
  EXPECT_EQ(choose_signal(std::vector{c(10, 20, {2, 0}), c(10, 90, {2, 0})}), 1u);
  EXPECT_EQ(choose_signal(std::vector{c(10, 90, {2, 0}), c(10, 90, {2, 0})}), 0u);
}

}  // namespace
}  // namespace ferrite::test
