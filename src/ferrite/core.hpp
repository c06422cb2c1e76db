// The converter's core: the same decoding as the stages of frame.hpp and gap.hpp, with no
// branch that follows the data.
//
// The edges of a block of samples are found first, into an array of positions. The frame
// decoder and the gap count are then one table-driven state machine, its table filled by those
// stages, that takes the runs between those edges two at a time, a 0-run and the 1-run after
// it: one lookup gives the next state, the bits to add to the byte being assembled, how many bytes
// complete and whether a gap is reported. The bytes are stored whether or not they complete and the
// output position advances by their number; the gap report, which is rare, is the only branch.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ferrite/frame.hpp"
#include "ferrite/gap.hpp"
#include "ferrite/level.hpp"
#include "ferrite/run_block.hpp"

namespace ferrite {

// The state of the frame decoder and the gap count together. While idle only the number of
// idle 0-cells in a row matters, and only up to gap_cells; while a frame is in progress that
// count is 0 and only the data cells taken matter.
inline constexpr int idle_states = gap_cells + 1;
inline constexpr int frame_states = idle_states + data_cells;
// A run gives 0 to max_run_cells cells; a pair of runs is one symbol.
inline constexpr int run_symbols = max_run_cells + 1;
inline constexpr int pair_symbols = run_symbols * run_symbols;

constexpr int idle_state(int count) {
  return count;
}
constexpr int frame_state(int bits) {
  return idle_states + bits;
}

// What a 0-run of zeros cells, then a 1-run of ones cells, do from one state.
struct Step {
  // The start of the next state's row in the table.
  std::uint16_t next;
  // Bits that the 0-run adds to the byte in progress.
  std::uint8_t bits;
  // bytes: the frames completed, 0 to 2; all but the first are 0, as only 1-cells follow the
  // first. gap: the 0-run brings the idle 0-cells in a row to gap_cells. It comes only from an
  // idle state or after a byte that the 0-run completes (after_byte), which takes a 0-run of
  // more than max_run_cells cells; always before the bytes of the 1-run.
  std::uint8_t flags;

  static constexpr std::uint8_t bytes_mask = 3;
  static constexpr std::uint8_t gap = 4;
  static constexpr std::uint8_t after_byte = 8;

  bool operator==(const Step&) const = default;
};

// What the stages do with a 0-run of `zeros` cells, then a 1-run of `ones` cells, from
// `state`, as an entry of a table whose rows hold `row_size` entries.
constexpr Step stage_step(int state, int zeros, int ones, int row_size = pair_symbols) {
  // The bytes completed. The first is kept: starting from none, it holds every bit that the
  // 0-run adds, as the byte still in progress does when none completes.
  struct Bytes {
    constexpr void putbyte(int byte) {
      if (totalcount++ == 0) first = byte;
    }
    std::uint64_t totalcount = 0;
    int first = 0;
  };
  struct Gaps {
    constexpr void operator()(const Gap& gap) {
      reported = true;
      after_byte = gap.total != 0;
    }
    bool reported = false, after_byte = false;
  };
  Bytes bytes;
  Gaps gaps;
  GapReport<FrameDecoder<Bytes&>, Gaps&> stages{FrameDecoder<Bytes&>{bytes}, bytes.totalcount,
                                                gaps};
  auto& frames = stages.frames;
  frames.busy = state >= idle_states;
  frames.bits = frames.busy ? state - idle_states : 0;
  stages.count = frames.busy ? 0 : static_cast<std::uint64_t>(state);
  stages.putbits(0, zeros);
  stages.putbits(1, ones);
  const int next =
      frames.busy ? frame_state(frames.bits)
                  : idle_state(static_cast<int>(std::min<std::uint64_t>(stages.count, gap_cells)));
  return {static_cast<std::uint16_t>(next * row_size),
          static_cast<std::uint8_t>(bytes.totalcount != 0 ? bytes.first : frames.a),
          static_cast<std::uint8_t>(bytes.totalcount | (gaps.reported ? Step::gap : 0) |
                                    (gaps.after_byte ? Step::after_byte : 0))};
}

// The table of a machine whose 0-runs give up to zero_cells cells: row by row, state by state;
// within a row, by zeros * run_symbols + ones.
template <int zero_cells>
constexpr auto make_steps() {
  constexpr int row_size = (zero_cells + 1) * run_symbols;
  std::array<Step, frame_states * row_size> table{};
  for (int state = 0; state < frame_states; ++state) {
    for (int zeros = 0; zeros <= zero_cells; ++zeros) {
      for (int ones = 0; ones < run_symbols; ++ones) {
        table[static_cast<std::size_t>(state * row_size + zeros * run_symbols + ones)] =
            stage_step(state, zeros, ones, row_size);
      }
    }
  }
  return table;
}

// ferrite's own machine, whose runs give at most max_run_cells cells.
inline constexpr auto steps = make_steps<max_run_cells>();
// Its report gives the bytes before the pair: a gap after one of the pair's bytes could not be
// told apart.
static_assert(std::ranges::none_of(steps, [](const Step& step) {
  return (step.flags & Step::after_byte) != 0;
}));

// The symbol of a pair as the sum of a part for each run, looked up by its length.
inline constexpr auto zero_run_symbol = [] {
  std::array<std::uint8_t, long_run + 1> table{};
  for (std::uint64_t length = 0; length <= long_run; ++length) {
    table[length] = static_cast<std::uint8_t>(cells(length) * run_symbols);
  }
  return table;
}();
inline constexpr auto one_run_symbol = cell_table;

// The frame decoder and gap count as a state machine over pairs of runs.
struct RunMachine {
  // Decodes `pairs` pairs of runs: pair i is the 0-run from runs[2i] to runs[2i + 1] and the
  // 1-run from there to runs[2i + 2], given as sample positions. Stores each completed byte at
  // out[pos], out[pos + 1], ..., which must have room for 2 bytes per pair and 2 more, and
  // returns the position after the last. At a gap it calls pos = gap(pos), pos being the
  // number of bytes stored so far.
  template <class Gap>
  [[gnu::noinline]] std::size_t decode(const std::int32_t* runs, std::size_t pairs,
                                       unsigned char* out, std::size_t pos, Gap&& gap) {
    std::uint32_t row = this->row, a = this->a;
    for (std::int32_t begin = runs[0]; pairs > 0; --pairs, runs += 2) {
      const std::int32_t middle = runs[1], end = runs[2];
      const auto zeros = static_cast<std::uint32_t>(middle - begin);
      const auto ones = static_cast<std::uint32_t>(end - middle);
      begin = end;
      // The pair's column depends on the runs alone: it is ready long before the row is.
      const Step* column = steps.data() +
                           zero_run_symbol[std::min<std::uint32_t>(zeros, long_run)] +
                           one_run_symbol[std::min<std::uint32_t>(ones, long_run)];
      const Step step = column[row];
      row = step.next;
      if (step.flags & Step::gap) [[unlikely]]
        pos = gap(pos);
      const std::uint32_t byte = a | step.bits;
      // The second byte of a pair is always 0.
      const auto word = static_cast<std::uint16_t>(byte);
      std::memcpy(out + pos, &word, sizeof word);
      const unsigned bytes = step.flags & Step::bytes_mask;
      pos += bytes;
      a = bytes ? 0 : byte;
    }
    this->row = row;
    this->a = a;
    return pos;
  }

  // The start of the current state's row in the table.
  std::uint32_t row = 0;
  // The byte being assembled.
  std::uint32_t a = 0;
};

// Bytes of the recording per read: at this size a read of the file costs what cat's does.
inline constexpr std::size_t read_size = 128 * 1024;
// Bytes of the tape image to each write of it.
inline constexpr std::size_t block_size = 1024;

// The whole conversion: reads the recording from `infile` and classifies it with `border`,
// writes the tape image to `outfile` and hands each gap to `report`, as decode() does with the
// stages. Holds the report by reference. The image reaches the stream in writes of block_size
// bytes, and the rest at the end, each before any later gap is reported.
template <class Report>
class Converter {
 public:
  // `chunk` (at most read_size) is the size of each read; tests make it small so that runs
  // cross many reads.
  Converter(std::FILE* infile, int border, std::FILE* outfile, Report& report,
            std::size_t chunk = read_size)
      : infile(infile),
        outfile(outfile),
        report(report),
        chunk(std::min(chunk, read_size)),
        runs(border) {}

  // Chooses the edge finder, for tests that hold one against another.
  Converter& with(EdgeFinder finder) {
    runs.find_edges = finder;
    return *this;
  }

  void run() {
    const auto decode = [this](const std::int32_t* bounds, std::size_t complete) {
      decode_runs(bounds, complete);
    };
    for (std::size_t got; (got = std::fread(samples, 1, chunk, infile)) != 0;) {
      for (std::size_t at = 0; at < got; at += block_samples) {
        const std::size_t n = std::min(block_samples, got - at);
        block.take(runs, samples + at, n, taken, decode);
        taken += n;
      }
    }
    block.finish(runs, taken, decode);
    if (pos > 0) std::fwrite(image, 1, pos, outfile);
    written += pos;
    pos = 0;
  }

  // Bytes of the tape image so far, those still to be written included.
  std::uint64_t totalcount() const { return written + pos; }

 private:
  // Takes the runs of a block: pairs start with a 0-run, and an odd last 0-run goes with the
  // empty 1-run after it; the next block starts with its 1-run.
  void decode_runs(const std::int32_t* bounds, std::size_t complete) {
    pos = machine.decode(bounds, (complete + 1) / 2, image, pos,
                         [this](std::size_t at) { return gap(at); });
    write_blocks();
  }

  // Rare, and kept out of the loop over runs.
  [[gnu::noinline]] std::size_t gap(std::size_t at) {
    pos = at;
    write_blocks();
    const std::uint64_t total = totalcount();
    report(Gap{total, total - old, reports / 2});
    old = total;
    ++reports;
    return pos;
  }

  void write_blocks() {
    while (pos >= block_size) {
      std::fwrite(image, 1, block_size, outfile);
      written += block_size;
      pos -= block_size;
      std::memmove(image, image + block_size, pos);
    }
  }

  std::FILE* infile;
  std::FILE* outfile;
  Report& report;
  std::size_t chunk;

  Runs runs;
  // Samples taken before the current block.
  std::uint64_t taken = 0;
  RunMachine machine;

  // Bytes written to the stream, and the bytes after them still held in `image`.
  std::uint64_t written = 0;
  std::size_t pos = 0;
  // totalcount at the previous gap, and the gaps reported.
  std::uint64_t old = 0;
  std::uint64_t reports = 0;

  unsigned char samples[read_size];
  // Past long_run, the machine takes every run as long_run.
  RunBlock<long_run> block;
  // A block's bytes after at most block_size - 1 held back: two per pair of runs, and the two
  // that the last pair stores.
  unsigned char image[block_size + block_samples + 4];
};

}  // namespace ferrite
