// The converter's core held against the stages and the plain per-sample rendering: its state
// machine step by step, its edge finders word by word, and whole conversions across reads and
// blocks.
#include "ferrite/core.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "reference.hpp"
#include "synth.hpp"
#include "write_log.hpp"

namespace ferrite {
namespace {

using test::Bytes;
using test::random_runs;

struct ByteLog {
  void putbyte(int byte) {
    bytes.push_back(static_cast<unsigned char>(byte));
    ++totalcount;
  }
  std::vector<unsigned char> bytes;
  std::uint64_t totalcount = 0;
};

struct GapLog {
  void operator()(const Gap& gap) { totals.push_back(gap.total); }
  std::vector<std::uint64_t> totals;
};

// The shortest and the longest run of each number of cells (the longest of 10 is any run).
constexpr std::int32_t shortest_run[run_symbols] = {0, 10, 28, 46, 65, 83, 102, 120, 138, 157, 175};
constexpr std::int32_t longest_run[run_symbols] = {9,   27,  45,  64,  82,     101,
                                                   119, 137, 156, 174, 1 << 30};

TEST(RunMachine, EveryStepActsAsTheStages) {
  for (int state = 0; state < frame_states; ++state) {
    const bool busy = state >= idle_states;
    const int bits = busy ? state - idle_states : 0;
    // Bytes in progress with none, some and all of their bits so far set.
    for (const int pattern : {0x00, 0x55, 0xff}) {
      const int a = pattern & ((1 << bits) - 1);
      for (int zeros = 0; zeros < run_symbols; ++zeros) {
        for (int ones = 0; ones < run_symbols; ++ones) {
          ByteLog stage_bytes;
          GapLog stage_gaps;
          FrameDecoder frames{stage_bytes};
          frames.busy = busy;
          frames.bits = bits;
          frames.a = a;
          GapReport gaps{frames, stage_bytes.totalcount, stage_gaps};
          gaps.count = busy ? 0 : static_cast<std::uint64_t>(state);
          if (zeros) gaps.putbits(0, zeros);
          if (ones) gaps.putbits(1, ones);

          for (const auto* lengths : {shortest_run, longest_run}) {
            SCOPED_TRACE(testing::Message() << "state " << state << ", a " << a << ", cells "
                                            << zeros << " and " << ones);
            RunMachine machine{static_cast<std::uint32_t>(state * pair_symbols),
                               static_cast<std::uint32_t>(a)};
            const std::int32_t runs[] = {-lengths[zeros], 0, lengths[ones]};
            unsigned char out[4] = {};
            std::vector<std::uint64_t> gap_totals;
            const std::size_t n = machine.decode(runs, 1, out, 0, [&](std::size_t pos) {
              gap_totals.push_back(pos);
              return pos;
            });
            EXPECT_EQ(std::vector<unsigned char>(out, out + n), stage_bytes.bytes);
            EXPECT_EQ(gap_totals, stage_gaps.totals);
            const int next =
                frames.busy
                    ? frame_state(frames.bits)
                    : idle_state(static_cast<int>(std::min<std::uint64_t>(gaps.count, gap_cells)));
            EXPECT_EQ(machine.row, static_cast<std::uint32_t>(next * pair_symbols));
            EXPECT_EQ(machine.a, static_cast<std::uint32_t>(frames.a));
          }
        }
      }
    }
  }
}

TEST(RunMachine, TablesAreThoseOfTheRulesCellByCell) {
  EXPECT_EQ(std::vector<Step>(steps.begin(), steps.end()), test::reference_steps(max_run_cells));
  // A machine whose 0-runs give more cells than a run of the converter does.
  constexpr auto longer = make_steps<2 * max_run_cells>();
  EXPECT_EQ(std::vector<Step>(longer.begin(), longer.end()),
            test::reference_steps(2 * max_run_cells));
}

const int border_edges[] = {INT_MIN, -1,  0,   1,   2,   63,  64,     65,
                            127,     128, 129, 254, 255, 256, INT_MAX};

TEST(EdgeFinder, EveryFinderFindsTheEdgesOfEveryBorder) {
  for (const std::size_t longest : {1u, 5u, 40u, 300u}) {
    const Bytes samples = random_runs(1000, longest, static_cast<std::uint32_t>(longest));
    for (const int border : border_edges) {
      for (const std::size_t n : {0u, 1u, 63u, 64u, 65u, 128u, 200u, 1000u}) {
        for (const int before : {0, 1}) {
          std::vector<std::int32_t> expected;
          int last = before;
          for (std::size_t i = 0; i < n; ++i) {
            const int level = border > samples[i];
            if (level != last) expected.push_back(static_cast<std::int32_t>(i));
            last = level;
          }
          for (const EdgeFinder find : edge_finders(border)) {
            std::vector<std::int32_t> edges(n + edge_slack);
            int level = before;
            edges.resize(find(samples.data(), n, border, level, edges.data()));
            ASSERT_EQ(edges, expected) << "border " << border << ", " << n << " samples";
            ASSERT_EQ(level, last);
          }
        }
      }
    }
  }
}

// The reads of every size that matters: a sample at a time, a word, around a block, and the
// converter's own.
const std::size_t chunks[] = {
    1, 7, 64, 1000, block_samples - 1, block_samples, block_samples + 1, read_size};

TEST(Converter, AgreesWithTheRulesAcrossReadsAndBlocks) {
  test::Tape noisy;
  noisy.noise = 90;
  noisy.jitter = 6;
  const Bytes recordings[] = {
      random_runs(30000, 200, 1),
      random_runs(20000, 3, 2),
      test::synthesize({test::random_bytes(600, 3), test::random_bytes(300, 4)}, noisy),
      test::synthesize({test::random_bytes(1280, 5), test::random_bytes(20, 6)}),
  };
  for (const Bytes& samples : recordings) {
    for (const int border : {INT_MIN, 0, 1, 64, 128, 200, 255, 256, INT_MAX}) {
      const test::Conversion expected = test::reference_convert(samples, border);
      for (const std::size_t chunk : chunks) {
        for (const EdgeFinder finder : edge_finders(border)) {
          ASSERT_EQ(test::convert(samples, border, chunk, finder), expected)
              << samples.size() << " samples, border " << border << ", reads of " << chunk;
        }
      }
    }
  }
}

TEST(Converter, AgreesWithTheRulesWhereARunEndsNearABlockEdge) {
  // One long run that ends near a block edge, then short runs of the other level that make a
  // frame; and the recording cut there.
  for (const std::size_t edge : {block_samples, 2 * block_samples}) {
    for (std::size_t end = edge - 70; end <= edge + 70; ++end) {
      for (const std::uint8_t first : {std::uint8_t{0}, std::uint8_t{200}}) {
        Bytes samples(end, first);
        for (int run = 0; run < 12; ++run) {
          samples.insert(samples.end(), 19,
                         static_cast<std::uint8_t>(run % 2 ? first : 200 - first));
        }
        for (const std::size_t chunk : {block_samples, std::size_t{1000}, read_size}) {
          ASSERT_EQ(test::convert(samples, 64, chunk), test::reference_convert(samples, 64))
              << end << " " << chunk;
          const Bytes cut(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(end));
          ASSERT_EQ(test::convert(cut, 64, chunk), test::reference_convert(cut, 64)) << end;
        }
      }
    }
  }
}

TEST(Converter, AgreesWithTheRulesWhereverTheRecordingEnds) {
  // Cut at every sample: in a gap, in a run, in a frame before its last data cell.
  test::Tape tape;
  tape.lead_cells = tape.gap_cells = 12;
  const Bytes samples = test::synthesize({{0x00, 0xff, 0x5a}, {0x81}}, tape);
  for (std::size_t end = 0; end <= samples.size(); ++end) {
    const std::span<const std::uint8_t> cut{samples.data(), end};
    const test::Conversion expected = test::reference_convert(cut, 64);
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{64}, read_size}) {
      ASSERT_EQ(test::convert(cut, 64, chunk), expected) << end << " samples, reads of " << chunk;
    }
  }
}

// The converter's writes, and a report that notes how much of the image had been written at each
// gap.
struct GapWriteLog : test::WriteLog {
  void operator()(const Gap& gap) { written_at_gaps.push_back({gap.total, bytes.size()}); }

  std::vector<std::pair<std::uint64_t, std::size_t>> written_at_gaps;
};

TEST(Converter, WritesTheImageInBlocksEachBeforeTheGapsAfterIt) {
  // Records that end a byte after a block is full, with the shortest gaps: block and gap
  // are found in one block of samples. A first byte of 0 is a run of nine 1-cells, which
  // completes the byte in the same pair of runs as the gap before it.
  std::vector<Bytes> records;
  for (const std::size_t size : {300u, 1749u, 1024u, 5u, 1019u, 700u}) {
    records.push_back(test::random_bytes(size, static_cast<std::uint32_t>(size)));
    records.back().front() = 0;
    records.back().back() = 1;
  }
  test::Tape tape;
  tape.gap_cells = gap_cells;
  const Bytes samples = test::synthesize(records, tape);
  std::FILE* infile = fmemopen(const_cast<std::uint8_t*>(samples.data()), samples.size(), "rb");
  GapWriteLog log;
  auto converter = std::make_unique<Converter<GapWriteLog>>(infile, 64, log.file, log);
  converter->run();
  std::fclose(infile);

  const Bytes image = test::joined(records);
  EXPECT_EQ(log.bytes, image);
  std::vector<std::size_t> writes(image.size() / block_size, block_size);
  writes.push_back(image.size() % block_size);
  EXPECT_EQ(log.writes, writes);
  ASSERT_EQ(log.written_at_gaps.size(), records.size() + 1);
  for (const auto& [total, written] : log.written_at_gaps) {
    EXPECT_EQ(written, total / block_size * block_size) << total;
  }
}

}  // namespace
}  // namespace ferrite
