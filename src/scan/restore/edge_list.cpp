/*
 * Appends edges in memory and, once a block is full, moves all but the latest to the end of what
 * the temporary file holds.
 */
#include "scan/restore/edge_list.hpp"

namespace ferrite::input {

void EdgeList::push_back(double at) {
  if (recent.size() == block_edges) {
    // The latest one stays, for back().
    if (!file) file.emplace();
    const std::size_t n = recent.size() - 1;
    file->write(spilled * sizeof(double), recent.data(), n * sizeof(double));
    spilled += n;
    recent.erase(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(n));
  }
  recent.push_back(at);
  ++count;
}

}  // namespace ferrite::input
