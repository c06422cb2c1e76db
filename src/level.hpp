// Level reader and cell timing: the signal end of the decoder.
//
// The reader turns each sample of the recording into a level by comparing it with `border`;
// the cell timing turns a run of equal levels into a whole number of bit cells.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace ferrite {

inline constexpr int samples_per_second = 44100;
inline constexpr int cells_per_second = 2400;
// However long a run is, it stands for at most this many cells.
inline constexpr int max_run_cells = 10;
inline constexpr int default_border = 64;
// Bytes per block read of the recording.
inline constexpr std::size_t chunk_size = 1024;

// The step from k - 1 to k cells lies at (k - 1/2) cells' worth of samples, so this is the
// shortest run that reaches max_run_cells; every longer run gives the same count.
inline constexpr std::uint64_t long_run =
    ((2 * max_run_cells - 1) * samples_per_second + 2 * cells_per_second - 1) /
    (2 * cells_per_second);

// Cells in a run of `length` samples: the nearest whole number to length * 2400 / 44100
// (it never lies halfway), at most max_run_cells. Clamping the length first keeps the
// product in range for any length.
constexpr int cells(std::uint64_t length) {
  const std::uint64_t clamped = std::min(length, long_run);
  return static_cast<int>((cells_per_second * clamped + samples_per_second / 2) /
                          samples_per_second);
}
static_assert(cells(long_run) == max_run_cells && cells(long_run - 1) == max_run_cells - 1);

// Reads the recording, raw unsigned 8-bit samples, in chunks of chunk_size bytes and gives the
// level of each sample: 1 below `border`, 0 at or above it, -1 once the input is exhausted.
class LevelReader {
 public:
  LevelReader(std::FILE* infile, int border) : infile(infile), border(border) {}

  // The level of the next sample, taking it; -1 when no sample is left.
  int getbit() {
    if (bufcount == 0 && !fill()) return -1;
    const int sample = buffer[chunklen - bufcount];
    --bufcount;
    return border > sample ? 1 : 0;
  }

  // getbit repeated while it gives `level`: adds each sample taken to `length` and returns the
  // result that ended the run, the other level (whose sample is taken too) or -1.
  int getrun(int level, std::uint64_t& length) {
    const std::uint64_t other = level ? ~std::uint64_t{0} : 0;
    for (;;) {
      if (bufcount == 0 && !fill()) return -1;
      const std::size_t pos = chunklen - bufcount;
      const std::size_t span = std::min<std::size_t>(64 - pos % 64, bufcount);
      const std::uint64_t differs = (below[pos / 64] ^ other) >> (pos % 64);
      const std::size_t same =
          differs ? std::min<std::size_t>(static_cast<std::size_t>(__builtin_ctzll(differs)), span)
                  : span;
      length += same;
      if (same < span) {
        bufcount -= same + 1;
        return level ^ 1;
      }
      bufcount -= span;
    }
  }

 private:
  // Reads the next chunk; false when the read delivers nothing, at the end or on an error.
  bool fill();

  std::FILE* infile;
  int border;
  // Bytes of the current chunk not yet taken.
  std::size_t bufcount = 0;
  std::size_t chunklen = 0;
  unsigned char buffer[chunk_size] = {};
  // Bit i of the chunk's levels: sample i is below border. getrun reads this instead of the
  // bytes, so that it walks a run 64 samples at a time.
  std::uint64_t below[chunk_size / 64] = {};
};

// Hands each run to the frame stage as its number of cells, each with the run's level.
template <class Sink>
struct CellTiming {
  explicit CellTiming(Sink& sink) : sink(sink) {}

  void putint(std::uint64_t length, int level) {
    for (int n = cells(length); n > 0; --n) sink.putbit(level);
  }

  Sink& sink;
};

}  // namespace ferrite
