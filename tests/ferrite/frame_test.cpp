/*
 * Feeds cells to FrameDecoder and checks the bytes it puts out and the state it is left in. Fixed
 * tables pin down the frame format through putbit. A long random sequence then holds putbits,
 * which takes a whole run at once, against putbit called cell by cell. That comparison relies on
 * putbit being right, which the earlier tests establish for chosen cases.
 */
#include "ferrite/frame.hpp"

#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <vector>

#include "ferrite/level.hpp"

namespace ferrite {
namespace {

struct ByteLog {
  void putbyte(int byte) { bytes.push_back(byte); }
  std::vector<int> bytes;
};

// Starts from a fresh, idle decoder; a frame still incomplete at the end yields no byte.
std::vector<int> decode_cells(const std::vector<int>& cells) {
  ByteLog log;
  FrameDecoder frames{log};
  for (const int cell : cells) frames.putbit(cell);
  return log.bytes;
}

// After the start cell, a 0-cell sets its bit: a 0 in the first data cell gives 1, in the eighth
// 128.
TEST(FrameDecoder, DecodesDataCellsAsInvertedBitsLeastSignificantFirst) {
  const struct {
    std::vector<int> cells;
    std::vector<int> bytes;
  } table[] = {
      {{1, 0, 1, 1, 1, 1, 1, 1, 1}, {1}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 0}, {128}},
      {{1, 0, 0, 0, 0, 0, 0, 0, 0}, {255}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1}, {0}},
      // Idle 0-cells, then a lone 1-cell that starts a frame.
      {{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {255}},
      // Back to back: the 1-cell right after a frame is the next start cell.
      {{1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, {1, 128}},
      // Cut short three data cells into the second frame.
      {{1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, {255}},
      {{}, {}},
  };
  for (const auto& row : table) EXPECT_EQ(decode_cells(row.cells), row.bytes);
}

TEST(FrameDecoder, ReturnsToIdleAfterEachFrame) {
  ByteLog log;
  FrameDecoder frames{log};
  for (const int cell : {1, 0, 1, 0, 1, 0, 1, 0}) frames.putbit(cell);
  EXPECT_EQ(frames.busy, 1);
  EXPECT_EQ(frames.bits, 7);
  // Data cells 0 1 0 1 0 1 0 set bits 0, 2, 4 and 6: 1 + 4 + 16 + 64 = 0x55.
  EXPECT_EQ(frames.a, 0x55);
  frames.putbit(1);
  EXPECT_EQ(frames.busy, 0);
  EXPECT_EQ(frames.bits, 0);
  EXPECT_EQ(frames.a, 0);
}

TEST(FrameDecoder, PutbitsActsAsRepeatedPutbit) {
  std::mt19937 random{7};
  ByteLog by_run, by_cell;
  FrameDecoder runs{by_run}, cells{by_cell};
  for (int i = 0; i < 20000; ++i) {
    const int cell = static_cast<int>(random() % 2);
    const int n = 1 + static_cast<int>(random() % max_run_cells);
    const RunFrames got = runs.putbits(cell, n);
    // What the run did, seen a cell at a time.
    RunFrames seen{cells.busy + cells.bits, 0, 0, 0, -1};
    for (int k = 0; k < n; ++k) {
      if (cells.busy || cell != 0) ++seen.taken;
      // Keeps the last start in the run. Ten 1-cells from idle complete a byte with end 9 and
      // start the next frame at index 9.
      if (!cells.busy && cell != 0) seen.start = k;
      const std::size_t bytes = by_cell.bytes.size();
      cells.putbit(cell);
      if (by_cell.bytes.size() != bytes) {
        ++seen.bytes;
        seen.end = k + 1;
      }
    }
    ASSERT_EQ(std::tie(runs.busy, runs.bits, runs.a), std::tie(cells.busy, cells.bits, cells.a));
    ASSERT_EQ(std::tie(got.before, got.taken, got.bytes, got.end, got.start),
              std::tie(seen.before, seen.taken, seen.bytes, seen.end, seen.start))
        << "run " << i << ": " << n << " cells of " << cell;
  }
  EXPECT_EQ(by_run.bytes, by_cell.bytes);
  // Guards against the two logs agreeing merely because hardly anything was decoded.
  EXPECT_GT(by_run.bytes.size(), 1000u);
}

}  // namespace
}  // namespace ferrite
