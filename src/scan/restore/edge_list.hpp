// The positions of the edges that the restoring keeps, in order. A tape holds some five edges to
// a byte, and noise far more: millions in an hour, which the restoring reads again several
// times while the channel's samples, as they are and restored, take the memory. So all but the
// latest go to a temporary file in blocks, and are read back a block at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "scan/input/temporary_file.hpp"

namespace ferrite::input {

class EdgeList {
 public:
  // Edges held in memory at once, when added and when read back.
  static constexpr std::size_t block_edges = std::size_t{1} << 18;

  EdgeList() { recent.reserve(block_edges); }

  void push_back(double at);
  bool empty() const { return count == 0; }
  std::size_t size() const { return count; }
  // The latest edge, which may still be moved.
  double& back() { return recent.back(); }

  // Gives the edges to take(std::span<const double>) in order, a block at a time.
  template <class Take>
  void for_each_block(Take&& take) const {
    std::vector<double> block;
    for (std::size_t at = 0; at < spilled;) {
      block.resize(std::min(block_edges, spilled - at));
      file->read(at * sizeof(double), block.data(), block.size() * sizeof(double));
      take(std::span<const double>(block));
      at += block.size();
    }
    if (!recent.empty()) take(std::span<const double>(recent));
  }

 private:
  // The latest edges, never empty once one is added; those before them lie in `file`.
  std::vector<double> recent;
  std::optional<TemporaryFile> file;
  std::size_t spilled = 0, count = 0;
};

}  // namespace ferrite::input
