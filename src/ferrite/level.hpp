// Level reader and cell timing: the signal end of the decoder.
//
// The reader turns each sample of the recording into a level by comparing it with `border`;
// the cell timing turns a run of equal levels into a whole number of bit cells.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ferrite {

inline constexpr int samples_per_second = 44100;
inline constexpr int cells_per_second = 2400;
// However long a run is, it stands for at most this many cells.
inline constexpr int max_run_cells = 10;
inline constexpr int default_border = 64;
// Samples whose runs the level reader measures at a time.
inline constexpr std::size_t chunk_size = 1024;

// Samples of the recording to one cell on a tape at its own speed.
inline constexpr double samples_per_cell =
    static_cast<double>(samples_per_second) / cells_per_second;

// The shortest run that gives n cells. The step from n - 1 to n cells lies at (n - 1/2) cells'
// worth of samples, which is never a whole number of samples.
constexpr std::uint64_t shortest_run(int n) {
  if (n == 0) return 0;
  return ((2 * static_cast<std::uint64_t>(n) - 1) * samples_per_second + 2 * cells_per_second - 1) /
         (2 * cells_per_second);
}

// Cells in a run of `length` samples, rounded as the cell timing rounds them, up to `most`: the
// nearest whole number to length * 2400 / 44100 (it never lies halfway).
constexpr int cells_up_to(std::uint64_t length, int most) {
  if (length >= shortest_run(most)) return most;
  return static_cast<int>((cells_per_second * length + samples_per_second / 2) /
                          samples_per_second);
}

// The shortest run that reaches max_run_cells; every longer run gives the same count.
inline constexpr std::uint64_t long_run = shortest_run(max_run_cells);

// Cells in a run of `length` samples, at most max_run_cells. A table, since a division on every
// run costs more than all the rest of its work.
inline constexpr auto cell_table = [] {
  std::array<std::uint8_t, long_run + 1> table{};
  for (std::uint64_t length = 0; length <= long_run; ++length) {
    table[length] = static_cast<std::uint8_t>(cells_up_to(length, max_run_cells));
  }
  return table;
}();
static_assert(cell_table[long_run] == max_run_cells && cell_table[long_run - 1] < max_run_cells);

constexpr int cells(std::uint64_t length) {
  return cell_table[std::min(length, long_run)];
}

// Room that an edge finder needs in its output beyond one entry per sample: it writes a few
// positions past the last edge, so that the number of edges in a word costs no branch.
inline constexpr std::size_t edge_slack = 8;

// Finds the edges in samples[0, n): the positions of the samples whose level differs from that
// of the sample before them, `level` being the level of the sample before the first. Writes
// them in order to `edges`, which has room for n + edge_slack entries, sets `level` to that of
// the last sample, and returns how many there are. n is below 2^31.
using EdgeFinder = std::size_t (*)(const unsigned char* samples, std::size_t n, int border,
                                   int& level, std::int32_t* edges);
// Every edge finder of this build that the machine can run with `border`, the fastest first.
std::span<const EdgeFinder> edge_finders(int border);

// Reads a recording in memory, raw unsigned 8-bit samples, chunk_size samples at a time, in
// place, and measures its runs of equal level: 1 below `border`, 0 at or above it.
class LevelReader {
 public:
  LevelReader(std::span<const std::uint8_t> samples, int border)
      : samples(samples), border(border), find_edges(edge_finders(border).front()) {}

  // Measures the runs in the next chunk and takes it. `level` and `start` are the run in
  // progress: its level, which is that of the last sample taken (0 before the first), and the
  // position in the recording of its first sample. Each run that ends within the chunk goes to
  // timing.putint; the one still going at the chunk's end is left in them. False at the end of
  // the recording, with the run in progress not yet handed over; it ends at taken().
  template <class Timing>
  bool getruns(int& level, std::uint64_t& start, Timing& timing) {
    const std::size_t n = std::min(chunk_size, samples.size() - offset);
    if (n == 0) return false;
    int last = level;
    const std::size_t found = find_edges(samples.data() + offset, n, border, last, edges);
    for (std::size_t i = 0; i < found; ++i) {
      const std::uint64_t end = offset + static_cast<std::uint64_t>(edges[i]);
      timing.putint(end - start, level);
      level ^= 1;
      start = end;
    }
    offset += n;
    return true;
  }

  // Samples taken so far.
  std::uint64_t taken() const { return offset; }

 private:
  std::span<const std::uint8_t> samples;
  int border;
  EdgeFinder find_edges;
  std::size_t offset = 0;
  // The edges that getruns finds in a chunk, relative to where it starts.
  std::int32_t edges[chunk_size + edge_slack] = {};
};

// Hands each run to the frame stage as its number of cells, each with the run's level. Holds
// the stage by value or, given a reference type, by reference.
template <class Sink>
struct CellTiming {
  explicit CellTiming(Sink sink) : sink(static_cast<Sink>(sink)) {}

  void putint(std::uint64_t length, int level) {
    // Runs too short for a cell, the flicker of noise about border, cost no call.
    if (const int n = cells(length)) sink.putbits(level, n);
  }

  Sink sink;
};

template <class Sink>
CellTiming(Sink&) -> CellTiming<Sink&>;

}  // namespace ferrite
