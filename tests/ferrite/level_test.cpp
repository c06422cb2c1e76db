/*
 * Checks how samples become runs of one level and how runs become cells. Recordings built in
 * memory go through LevelReader and measure_runs into a log, which must equal runs worked out by
 * hand or by a plain loop over the samples. The sizes and run ends crowd around multiples of 64
 * and of chunk_size, where a reader that works in words and chunks could split, lose or repeat a
 * run. The CellTiming tests feed run lengths straight in, without a reader, and look at the cells
 * that come out.
 */
#include "ferrite/level.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "classifiers.hpp"
#include "ferrite/pipeline.hpp"
#include "synth.hpp"

namespace ferrite {
namespace {

using test::Bytes;

struct LevelRun {
  std::uint64_t length;
  int level;
  bool operator==(const LevelRun&) const = default;
};

// Keeps runs of length 0 as well, so an empty first run shows up in the comparison.
struct RunLog {
  void putint(std::uint64_t length, int level) { runs.push_back({length, level}); }
  std::vector<LevelRun> runs;
};

std::vector<LevelRun> runs_by_getruns(const Bytes& samples, int border) {
  LevelReader reader{samples, border};
  RunLog log;
  measure_runs(reader, log);
  return log.runs;
}

// The runs as the levels of the samples one by one give them: level 1 below border.
std::vector<LevelRun> runs_sample_by_sample(const Bytes& samples, int border) {
  std::vector<LevelRun> runs;
  // Counting starts at level 0 whatever the first sample is. With border 64, the samples 10, 200
  // give {0, 0}, {1, 1}, {1, 0}.
  std::uint64_t length = 0;
  int level = 0;
  for (const int sample : samples) {
    const int next = border > sample ? 1 : 0;
    if (next != level) {
      runs.push_back({length, level});
      level = next;
      length = 0;
    }
    ++length;
  }
  // The last run has no level change to end it, so it is added here; an empty recording gives the
  // single run {0, 0}.
  runs.push_back({length, level});
  return runs;
}

// Borders up to 0 put every sample at level 0, and those from 256 up put every one at level 1.
const int border_edges[] = {INT_MIN, -1,  0,   1,   2,   63,  64,     65,
                            127,     128, 129, 254, 255, 256, INT_MAX};

TEST(LevelReader, ClassifiesEverySampleAgainstEveryBorderEdge) {
  Bytes every_value(256);
  for (int s = 0; s < 256; ++s)
    every_value[static_cast<std::size_t>(s)] = static_cast<std::uint8_t>(s);
  for (const int border : border_edges) {
    // How many of the 256 byte values lie below border. Border 64 gives the runs {0, 0}, {64, 1},
    // {192, 0}; border 0 gives only {256, 0}.
    const int below = border <= 0 ? 0 : border >= 256 ? 256 : border;
    // Ascending values put the samples below border first, after an empty run of level 0.
    std::vector<LevelRun> runs;
    if (below > 0) runs = {{0, 0}, {static_cast<std::uint64_t>(below), 1}};
    if (below < 256) runs.push_back({static_cast<std::uint64_t>(256 - below), 0});
    EXPECT_EQ(runs_by_getruns(every_value, border), runs) << "border " << border;

    Bytes reversed(every_value.rbegin(), every_value.rend());
    // Descending values put the run of level 0 first, then the samples below border.
    std::vector<LevelRun> reversed_runs = {{static_cast<std::uint64_t>(256 - below), 0}};
    if (below > 0) reversed_runs.push_back({static_cast<std::uint64_t>(below), 1});
    EXPECT_EQ(runs_by_getruns(reversed, border), reversed_runs) << "border " << border;
  }
}

TEST(LevelReader, EveryClassifierAgreesWithTheComparison) {
  const Bytes samples = test::random_bytes(chunk_size, 3);
  for (int border = 1; border <= 255; ++border) {
    std::uint64_t expected[chunk_size / 64] = {};
    for (std::size_t i = 0; i < chunk_size; ++i) {
      // Sample i owns bit i % 64 of word i / 64, lowest bit first: sample 70 is bit 6 of word 1.
      expected[i / 64] |= std::uint64_t{samples[i] < border} << (i % 64);
    }
    for (const test::Classifier classify : test::classifiers()) {
      // Cleared for each classifier, so that none can pass on words left by the one before.
      std::uint64_t below[chunk_size / 64] = {};
      classify(samples.data(), chunk_size / 64, border, below);
      ASSERT_TRUE(std::equal(below, below + chunk_size / 64, expected)) << "border " << border;
    }
  }
}

TEST(LevelReader, TakesEverySampleOnceInOrderAcrossChunks) {
  for (const std::size_t size : {0u, 1u, 100u, 1023u, 1024u, 1025u, 1500u, 2048u, 3000u}) {
    const Bytes samples = test::random_bytes(size, static_cast<std::uint32_t>(size));
    EXPECT_EQ(runs_by_getruns(samples, 128), runs_sample_by_sample(samples, 128))
        << size << " samples";
  }
}

TEST(LevelReader, EndOfInputGivesNoRunOnEveryLaterCall) {
  for (const std::size_t size : {0u, 1u, 1024u}) {
    const Bytes samples(size, 0);
    LevelReader reader{samples, default_border};
    int level = 0;
    std::uint64_t start = 0;
    RunLog log;
    // The calls carry level and start from one to the next. Zeros are of level 1, so the log gets
    // just the empty run of level 0 before them; the run still open at the end is not logged.
    while (reader.getruns(level, start, log)) {
    }
    EXPECT_FALSE(reader.getruns(level, start, log));
    EXPECT_EQ(reader.taken(), size);
    EXPECT_EQ(log.runs.size(), size == 0 ? 0u : 1u) << size;
  }
}

// Runs of random lengths on either side of each border edge, so that runs start and end at
// every offset within a word and a chunk.
Bytes random_runs(std::size_t size, std::uint32_t seed) {
  std::mt19937 random{seed};
  Bytes samples;
  while (samples.size() < size) {
    const auto length = std::uniform_int_distribution<std::size_t>(1, 200)(random);
    const auto value = static_cast<std::uint8_t>(random());
    // Trims the last run to reach size exactly. Neighbouring values may fall on the same side of a
    // border and then count as one longer run.
    samples.insert(samples.end(), std::min(length, size - samples.size()), value);
  }
  return samples;
}

TEST(LevelReader, GivesTheRunsOfTheSamplesOneByOne) {
  for (const int border : border_edges) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      const Bytes samples = random_runs(10000 + seed, seed);
      ASSERT_EQ(runs_by_getruns(samples, border), runs_sample_by_sample(samples, border))
          << "border " << border << " seed " << seed;
    }
  }
}

TEST(LevelReader, GivesTheRunsOfTheSamplesOneByOneAroundChunkEdges) {
  // One long run that ends near a chunk edge, then a short run of the other level; and the
  // recording cut there.
  for (const std::size_t edge : {chunk_size, 2 * chunk_size}) {
    // 70 samples either way is more than a 64-bit word on both sides of the edge.
    for (std::size_t end = edge - 70; end <= edge + 70; ++end) {
      for (const std::uint8_t first : {std::uint8_t{0}, std::uint8_t{200}}) {
        Bytes samples(end, first);
        samples.insert(samples.end(), 3, static_cast<std::uint8_t>(200 - first));
        samples.push_back(first);
        ASSERT_EQ(runs_by_getruns(samples, 64), runs_sample_by_sample(samples, 64)) << end;
        samples.resize(end);
        ASSERT_EQ(runs_by_getruns(samples, 64), runs_sample_by_sample(samples, 64)) << end;
      }
    }
  }
}

struct CellLog {
  void putbits(int cell, int n) {
    // A run that rounds to no cells must not reach putbits at all.
    ASSERT_GT(n, 0);
    cells.insert(cells.end(), static_cast<std::size_t>(n), cell);
  }
  std::vector<int> cells;
};

TEST(CellTiming, RoundsEachRunToTheNearestCellCountUpToTen) {
  // A cell is 44100 / 2400 = 18.375 samples, and most rows sit on either side of a rounding step:
  // 27 is 1.47 cells, 28 is 1.52. The length 4294967296 + 100 would give 5 cells if cut to 32
  // bits.
  const struct {
    std::uint64_t length;
    int cells;
  } table[] = {
      {0, 0},           {9, 0},           {10, 1},
      {27, 1},          {28, 2},          {45, 2},
      {46, 3},          {64, 3},          {65, 4},
      {82, 4},          {83, 5},          {101, 5},
      {102, 6},         {119, 6},         {120, 7},
      {137, 7},         {138, 8},         {156, 8},
      {157, 9},         {174, 9},         {175, 10},
      {192, 10},        {193, 10},        {44100, 10},
      {2147483647, 10}, {2147483648, 10}, {4294967296 + 100, 10},
      {UINT64_MAX, 10},
  };
  for (const auto& row : table) {
    for (const int level : {0, 1}) {
      CellLog log;
      CellTiming timing{log};
      timing.putint(row.length, level);
      EXPECT_EQ(log.cells, std::vector<int>(static_cast<std::size_t>(row.cells), level))
          << "length " << row.length;
    }
  }
}

TEST(CellTiming, EachCountBeginsAtItsShortestRun) {
  // Above the ten cells that CellTiming stops at, so the two functions are held to each other
  // beyond that limit too.
  constexpr int most = 40;
  EXPECT_EQ(shortest_run(0), 0u);
  for (int n = 1; n <= most; ++n) {
    EXPECT_EQ(cells_up_to(shortest_run(n), most), n) << n;
    EXPECT_EQ(cells_up_to(shortest_run(n) - 1, most), n - 1) << n;
  }
  EXPECT_EQ(cells_up_to(shortest_run(most) + 1000, most), most);
  EXPECT_EQ(long_run, shortest_run(max_run_cells));
}

TEST(CellTiming, AShortRunBetweenTwoRunsDropsOutWithoutJoiningThem) {
  CellLog log;
  CellTiming timing{log};
  timing.putint(30, 0);
  timing.putint(5, 1);
  timing.putint(30, 0);
  // 30 samples round to 2 cells and 5 to none. Adding the two outer runs together first would make
  // 60 samples, which is only 3 cells.
  EXPECT_EQ(log.cells, (std::vector<int>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace ferrite
