// The cell length of the tape and so its speed, from the runs between the edges of its
// records, over the whole tape and block by block along it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "scan/restore/edge_list.hpp"
#include "scan/restore/tape_signal.hpp"

namespace ferrite::input {

// The cell length that fits runs best, in the least squares of their lengths against whole
// numbers of cells, each run's count of cells taken with a cell length given beside it.
struct CellFit {
  void add(double length, double per_cell) {
    // Runs are never negative: the cast rounds.
    const auto cells = static_cast<double>(static_cast<int>(length * per_cell + 0.5));
    if (cells < 1 || cells > longest_run_cells) return;
    lengths += length * cells;
    squares += cells * cells;
    length_squares += length * length;
    ++runs;
  }

  double cell() const { return lengths / squares; }

  // How far, in cells, the runs lie from whole numbers of cell(), as a root mean square.
  double misfit() const {
    return std::sqrt(std::max(0.0, length_squares - lengths * lengths / squares) / runs) / cell();
  }

  double lengths = 0, squares = 0, length_squares = 0, runs = 0;
};

// The cell length of the tape, block by block of the recording, from the runs between its edges
// (not those of the gaps).
class CellLength {
 public:
  // Reads the runs from `edges` as it goes, which must outlive it.
  CellLength(const EdgeList& edges, std::size_t length);

  // The cell length over the whole tape; none when there are no runs to measure it by, or
  // they do not cluster at whole numbers of cells.
  std::optional<double> overall() const;

  // The cell length of every block, smoothed along the tape, starting from `overall`. A block
  // without runs takes those of its neighbours, and one far from any the overall length.
  std::vector<double> by_block(double overall) const;

  // Whether any block with runs of its own is off the nominal speed by more than decoding
  // absorbs.
  bool off_speed(const std::vector<double>& cell) const;

 private:
  struct Run {
    double length;
    std::size_t block;
  };

  // Gives every run between two edges, not those of the gaps, to `take`, in order. The runs are
  // read anew each time rather than kept: they would hold twice the memory of the edges.
  template <class Take>
  void for_each_run(Take&& take) const {
    bool first = true;
    double before = 0;
    edges.for_each_block([&](std::span<const double> block) {
      for (const double at : block) {
        const double run = at - before;
        if (!first && run <= quiet) {
          const double middle = std::max(0.0, (before + at) / 2);
          take(Run{run, std::min(blocks - 1, static_cast<std::size_t>(middle) / block_samples)});
        }
        first = false;
        before = at;
      }
    });
  }

  static double within_range(double cell);

  // Forwards and then backwards through the blocks, so that a drift is followed without lag.
  static void smooth(std::vector<CellFit>& fits);

  const EdgeList& edges;
  std::size_t blocks;
  // Blocks with runs of their own.
  std::vector<bool> measured;
};

}  // namespace ferrite::input
