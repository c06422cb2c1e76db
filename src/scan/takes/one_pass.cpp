#include "scan/takes/one_pass.hpp"

#include <cmath>

namespace ferrite {

namespace {

// Whether takes a and b hold copies of one record each of records of the tape that lie as far
// apart in time in both, or of only one record, at the same time in both.
bool one_pass(const std::vector<Take>& takes, const Merge& merge, std::size_t a, std::size_t b) {
  std::size_t pairs = 0;
  double offset = 0;
  for (const MergedRecord& r : merge.records) {
    if (r.copies[a].size() != 1 || r.copies[b].size() != 1) continue;
    const double gap =
        takes[a].records[r.copies[a].front()].start - takes[b].records[r.copies[b].front()].start;
    if (pairs++ == 0) {
      offset = gap;
    } else if (std::abs(gap - offset) > one_pass_drift) {
      return false;
    }
  }
  return pairs > 1 || (pairs == 1 && std::abs(offset) <= one_pass_drift);
}

}  // namespace

std::vector<std::size_t> passes_of(const std::vector<Take>& takes, const Merge& merge) {
  std::vector<std::size_t> pass(takes.size(), own_pass);
  for (std::size_t b = 1; b < takes.size(); ++b) {
    for (std::size_t a = 0; a < b && pass[b] == own_pass; ++a) {
      if (one_pass(takes, merge, a, b)) pass[b] = pass[a] == own_pass ? a : pass[a];
    }
  }
  return pass;
}

}  // namespace ferrite
