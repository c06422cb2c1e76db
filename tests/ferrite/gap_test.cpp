#include "ferrite/gap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ferrite/frame.hpp"
#include "ferrite/level.hpp"

namespace ferrite {
namespace {

struct ByteCounter {
  void putbyte(int) { ++totalcount; }
  std::uint64_t totalcount = 0;
};

// Cells as the tape gives them.
struct Cells {
  Cells& idle(int n) {
    cells.insert(cells.end(), static_cast<std::size_t>(n), 0);
    return *this;
  }
  // Bytes of value 1: bit 7 clear, so that each frame ends on a 1-cell, then an idle 0-cell.
  Cells& record(int bytes) {
    for (int i = 0; i < bytes; ++i) {
      cells.insert(cells.end(), {1, 0, 1, 1, 1, 1, 1, 1, 1, 0});
    }
    return *this;
  }
  std::vector<int> cells;
};

// The report text of a fresh gap report and frame decoder that `feed` hands the cells to.
template <class Feed>
std::string report_fed_by(Feed feed) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  ByteCounter counter;
  FrameDecoder frames{counter};
  GapPrinter printer{out};
  GapReport gaps{frames, counter.totalcount, printer};
  feed(gaps);
  std::fclose(out);
  std::string report{text, size};
  std::free(text);
  return report;
}

std::string report_of(const std::vector<int>& cells) {
  return report_fed_by([&](auto& gaps) {
    for (const int cell : cells) gaps.putbit(cell);
  });
}

TEST(GapReport, ReportsTheTotalAtEachGapAndRejectsOddRecords) {
  const struct {
    Cells tape;
    std::string report;
  } table[] = {
      {Cells{}.idle(10).record(256).idle(10).record(1024).idle(10).record(20).idle(10),
       "0\n256\n1280\n1300 Error in block 1 - 20 bytes\n"},
      {Cells{}.record(256).idle(10).record(20).idle(10), "256\n276 Error in block 0 - 20 bytes\n"},
      {Cells{}.idle(12).record(256).idle(10).record(20).idle(10),
       "0\n256\n276 Error in block 1 - 20 bytes\n"},
      {Cells{}.record(1280).idle(10), "1280\n"},
      {Cells{}.record(20).idle(10), "20 Error in block 0 - 20 bytes\n"},
      {Cells{}.record(1).idle(10), "1 Error in block 0 - 1 bytes\n"},
      // Each report belongs to block (reports before it) / 2.
      {Cells{}.record(1).idle(10).record(1).idle(10).record(1).idle(10),
       "1 Error in block 0 - 1 bytes\n2 Error in block 0 - 1 bytes\n3 Error in block 1 - 1 "
       "bytes\n"},
      {Cells{}.idle(9).record(1), ""},
      {Cells{}.idle(20), "0\n"},
      {Cells{}.idle(9).record(1).idle(8), ""},
      // The idle cell after a frame counts toward the gap.
      {Cells{}.record(1).idle(9), "1 Error in block 0 - 1 bytes\n"},
      {Cells{}.record(1).idle(8), ""},
      {Cells{}, ""},
  };
  for (const auto& row : table) EXPECT_EQ(report_of(row.tape.cells), row.report);
}

TEST(GapReport, AcceptsWholeUnitsAndTheirTwoShortEnds) {
  for (const int length : {256, 1024, 1280, 1536, 2304, 2560, 2816, 3584, 12800}) {
    EXPECT_EQ(report_of(Cells{}.record(length).idle(10).cells), std::to_string(length) + "\n");
  }
  for (const int length : {1, 255, 257, 1023, 1025, 1279, 1281, 2048}) {
    EXPECT_EQ(
        report_of(Cells{}.record(length).idle(10).cells),
        std::to_string(length) + " Error in block 0 - " + std::to_string(length) + " bytes\n");
  }
}

TEST(GapReport, CellsOfAFrameInProgressDoNotCount) {
  // Nine idle cells, a start cell, then eight 0-cells that are data and give 255; only the
  // ten idle cells after them make the gap.
  std::vector<int> cells(9, 0);
  cells.push_back(1);
  cells.insert(cells.end(), 8 + 10, 0);
  EXPECT_EQ(report_of(cells), "1 Error in block 0 - 1 bytes\n");
  cells.pop_back();
  EXPECT_EQ(report_of(cells), "");
}

TEST(GapReport, PutbitsActsAsRepeatedPutbit) {
  // 0-runs of every length, some long enough for a gap on their own, others adding up to one.
  std::mt19937 random{11};
  std::vector<std::pair<int, int>> runs;
  for (int i = 0; i < 20000; ++i) {
    const int cell = random() % 3 == 0;
    runs.emplace_back(cell, 1 + static_cast<int>(random() % (cell ? 4 : max_run_cells)));
  }
  std::vector<int> cells;
  for (const auto& [cell, n] : runs) cells.insert(cells.end(), static_cast<std::size_t>(n), cell);

  const std::string by_run = report_fed_by([&](auto& gaps) {
    for (const auto& [cell, n] : runs) gaps.putbits(cell, n);
  });

  EXPECT_EQ(by_run, report_of(cells));
  EXPECT_GT(std::count(by_run.begin(), by_run.end(), '\n'), 100);
}

}  // namespace
}  // namespace ferrite
