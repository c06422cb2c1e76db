// What backs a reading of a record: the margins of its runs and the plateau of borders that
// give it, and whether another reading stands nearly as well.
#include "scan/sweep/evidence.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "scan/sweep/echo.hpp"
#include "scan/sweep/margin.hpp"
#include "scan/sweep/signal_faults.hpp"
#include "synth.hpp"

namespace ferrite::test {
namespace {

// A cell is 18.375 samples long, so most whole numbers of cells do not fall on a whole sample.
constexpr double cell = 44100.0 / 2400;

std::uint64_t samples(double cells) {
  return static_cast<std::uint64_t>(cells * cell + 0.5);
}

// The margin expected is the smaller of two distances: the shortest length from the step below the
// count, the longest from the step above. For 3 cells, 2.9 to 3.2, that is min(2.9 - 2.5, 3.5 -
// 3.2) = 0.3; a length past its step gives 0. At 10 cells no upper step counts, so 9.7 to 40 gives
// 9.7 - 9.5 = 0.2.
TEST(RunMargin, IsTheDistanceOfEveryLengthTheRunMayHaveFromARoundingPoint) {
  const struct {
    int cells;
    double shortest, longest;  // in cells
    double margin;
  } cases[] = {
      {3, 3.0, 3.0, 0.5},     // on a whole count
      {3, 3.4, 3.4, 0.1},     // near the step to 4
      {3, 2.6, 2.6, 0.1},     // near the step to 2
      {3, 2.9, 3.2, 0.3},     // flicker around it moves it by 0.3 of a cell
      {3, 3.3, 3.7, 0.0},     // flicker reaches the step to 4
      {2, 2.9, 3.0, 0.0},     // pieces gave 2 where the run is 3 long: the count rests on flicker
      {10, 10.0, 10.0, 0.5},  // every longer run counts the same
      {10, 9.7, 40.0, 0.2},
  };
  for (const auto& c : cases) {
    // Rounding to a whole sample moves a length by up to half a sample, 0.027 of a cell, which the
    // tolerance must cover: 3.4 cells become 62 samples, or 3.374 cells.
    EXPECT_NEAR(run_margin(c.cells, samples(c.shortest), samples(c.longest)), c.margin, 0.03)
        << c.cells << " cells, " << c.shortest << " to " << c.longest;
  }
}

TEST(ReadRecord, GivesTheBytesAndHowFirmlyTheirRunsRead) {
  const Bytes bytes = random_bytes(256, 3);
  Tape clean;
  const Bytes recording = synthesize({bytes}, clean);
  const auto firm = read_record(recording, 128, as_recorded, 0, recording.size());
  ASSERT_TRUE(firm);
  EXPECT_EQ(firm->bytes, bytes);
  EXPECT_GE(firm->margin, 0.45);

  // 4 % fast, every run of nine cells lies near the step to eight.
  Tape fast;
  fast.speed = 1.045;
  // In a zero byte the start cell and the eight data cells share one level. Played 1.045 times as
  // fast, those nine cells last 9 / 1.045 = 8.61 cells, only 0.11 above the step at 8.5.
  const Bytes quick = synthesize({std::vector<std::uint8_t>(256, 0)}, fast);
  const auto weak = read_record(quick, 128, as_recorded, 0, quick.size());
  ASSERT_TRUE(weak);
  EXPECT_LT(weak->margin, 0.15);
  // An empty span holds no record, so the result is empty rather than a record of no bytes.
  EXPECT_FALSE(read_record(recording, 128, as_recorded, 0, 0));
}

WeighedReading reading(int from, int to, bool restored, double margin) {
  // The counter gives each reading a hash of its own, so no two readings in the table pass for the
  // same bytes.
  static std::uint64_t hash = 0;
  return WeighedReading{1280, ++hash, from, to, restored, margin};
}

// The pairs of firm readings bracket what counts as nearly as good: margins 0.07 apart leave the
// verdict open, margins 0.17 apart settle it.
TEST(Judge, StandsOnTheBestBackedReadingWhenNoOtherIsBackedNearlyAsWell) {
  const struct {
    const char* name;
    std::vector<WeighedReading> readings;
    // An index into readings, checked even where the verdict does not stand.
    std::size_t best;
    bool stands;
  } cases[] = {
      {"a firm restored reading alone", {reading(1, 0, true, 0.41)}, 0, true},
      {"a wide plateau alone", {reading(70, 230, false, 0.08)}, 0, true},
      {"a wide plateau whose runs lie on rounding points",
       {reading(79, 183, false, 0.0)},
       0,
       false},
      {"a narrow plateau with weak margins", {reading(113, 115, false, -1)}, 0, false},
      {"firm beats a wide plateau of weak margins",
       {reading(79, 183, false, 0.0), reading(1, 0, true, 0.41)},
       1,
       true},
      {"firm margins a little apart are both nearly as good",
       {reading(116, 130, false, 0.42), reading(100, 110, false, 0.35)},
       0,
       false},
      {"firm margins far apart",
       {reading(116, 130, false, 0.42), reading(100, 110, false, 0.25)},
       0,
       true},
      {"a plateau a third as wide does not compete",
       {reading(70, 230, false, 0.08), reading(27, 69, false, 0.06)},
       0,
       true},
      {"two plateaus about as wide",
       {reading(70, 130, false, 0.04), reading(20, 69, false, 0.01)},
       0,
       false},
  };
  for (const auto& c : cases) {
    const Judgement j = judge(c.readings);
    EXPECT_EQ(j.best, c.best) << c.name;
    EXPECT_EQ(j.stands, c.stands) << c.name;
  }
}

}  // namespace
}  // namespace ferrite::test

namespace ferrite::test {
namespace {

// A tape signal of cells of 18 samples between levels 40 and 216, runs of 1 to 9 cells.
Bytes cells_signal(std::size_t runs, std::uint32_t seed) {
  Bytes s;
  std::uint32_t x = seed;
  for (std::size_t r = 0; r < runs; ++r) {
    // The arithmetic wraps at 32 bits, and a given seed always yields the same signal. The length
    // is taken from the upper bits because the low bits of such a generator repeat after short
    // periods.
    x = x * 1103515245 + 12345;
    const std::size_t cells = 1 + (x >> 16) % 9;
    s.insert(s.end(), cells * 18, r % 2 ? 40 : 216);
  }
  return s;
}

TEST(SignalFaults, FindSilenceDropoutsAndBurstsButNotTheSignalsOwnShapes) {
  const struct {
    std::string name;
    std::function<void(Bytes&)> change;
    bool fault;
  } cases[] = {
      {"the signal as it is", [](Bytes&) {}, false},
      {"3 ms of digital silence at the centre",
       [](Bytes& s) { std::fill(s.begin() + 20000, s.begin() + 20132, 128); }, true},
      {"a run held at a level, clipped",
       [](Bytes& s) { std::fill(s.begin() + 20000, s.begin() + 20200, 216); }, false},
      {"a long run decaying to the centre and resting there",
       [](Bytes& s) {
         for (std::size_t i = 0; i < 400; ++i) {
           // The curve falls from 216 to about 160 after 40 samples and is exactly 128 from the
           // 180th on. It then rests at the centre for 220 samples, longer than the 132 of digital
           // silence above, so the time spent there cannot by itself make a fault.
           s[20000 + i] =
               static_cast<std::uint8_t>(128 + 88 * std::exp(-static_cast<double>(i) / 40));
         }
         s[20400] = 40;
       },
       false},
      {"20 ms at a tenth of the level",
       [](Bytes& s) {
         // The difference is signed and the division truncates towards zero, so both levels shrink
         // alike: 216 becomes 136 and 40 becomes 120.
         for (std::size_t i = 20000; i < 20882; ++i)
           s[i] = static_cast<std::uint8_t>(128 + (s[i] - 128) / 10);
       },
       true},
      {"2 ms of full-scale noise",
       [](Bytes& s) {
         std::uint32_t x = 7;
         for (std::size_t i = 20000; i < 20088; ++i) {
           x = x * 1103515245 + 12345;
           // The top byte spans 0 to 255, so the noise also goes beyond the signal's two levels.
           s[i] = static_cast<std::uint8_t>(x >> 24);
         }
       },
       true},
      {"a click", [](Bytes& s) { s[20005] = 255; }, false},
  };
  for (const auto& c : cases) {
    // Each case changes a fresh copy of the same signal. Even if every run had one cell it would
    // hold 72000 samples, so the changes from 20000 on stay in range.
    Bytes s = cells_signal(4000, 3);
    c.change(s);
    const auto faults = find_signal_faults(s, 0, s.size(), 40, 216);
    EXPECT_EQ(!faults.empty(), c.fault) << c.name;
    for (const SignalFault& f : faults) {
      // A fault need only overlap the neighbourhood of the change, not lie within it; one found
      // wholly elsewhere fails the case.
      EXPECT_TRUE(f.begin < 21000 && f.end > 19900) << c.name << ": a fault at " << f.begin;
    }
  }
}

TEST(Echoes, AreFaintCopiesOfTheRecordAfterThemATurnOfTheReelBefore) {
  const Bytes record = random_bytes(256, 5), other = random_bytes(256, 6),
              later = random_bytes(256, 7);
  Bytes nearly = record;
  // One bit flips in 20 different bytes of the 256, about 8 %; below it is 40 bytes, about 16 %.
  // The share of wrong bytes an echo may have lies between them.
  for (std::size_t i = 0; i < 20; ++i) nearly[i * 12] ^= 0x40;
  Bytes unlike = record;
  for (std::size_t i = 0; i < 40; ++i) unlike[i * 6] ^= 0x40;
  const struct {
    std::string name;
    double start, level;
    const Bytes* bytes;
    bool echo;
  } cases[] = {
      {"a faint copy 1.6 s before", 1.0, 30, &record, true},
      {"a faint copy read with a few bytes wrong", 1.0, 30, &nearly, true},
      {"a faint copy with too many bytes wrong", 1.0, 30, &unlike, false},
      {"a copy as loud as the records", 1.0, 60, &record, false},
      {"a faint copy 4 s before", -1.4, 30, &record, false},
      {"a faint record of its own", 1.0, 30, &other, false},
  };
  for (const auto& c : cases) {
    // Only the first entry varies. The last two hold the same bytes 5 s apart at nearly equal
    // levels, so every case also checks that a loud repeat is not taken for an echo.
    const std::vector<EchoCandidate> records = {
        {c.start, *c.bytes, c.level}, {2.6, record, 64}, {4.0, later, 62}, {9.0, later, 66}};
    const auto echoes = find_echoes(records);
    EXPECT_EQ(echoes, (std::vector<bool>{c.echo, false, false, false})) << c.name;
  }
}

}  // namespace
}  // namespace ferrite::test
