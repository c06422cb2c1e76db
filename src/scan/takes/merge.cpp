#include "scan/takes/merge.hpp"

#include <algorithm>
#include <utility>

#include "scan/takes/align.hpp"
#include "scan/takes/likeness.hpp"
#include "scan/takes/slot.hpp"
#include "scan/takes/verdicts.hpp"

namespace ferrite {

using merging::Finder;
using merging::Item;
using merging::Rank;
using merging::Slot;

Merge merge_takes(const std::vector<Take>& takes) {
  const std::size_t n = takes.size();
  std::vector<std::vector<Item>> items;
  items.reserve(n);
  for (const Take& take : takes) items.push_back(merging::items_of(take));

  // Takes tied by a match of their records, in sets; the largest set is kept, on a tie the one
  // with the first take named.
  std::vector<std::size_t> set(n);
  for (std::size_t t = 0; t < n; ++t) set[t] = t;
  const auto root = [&](std::size_t t) {
    while (set[t] != t) t = set[t];
    return t;
  };
  std::vector<Finder> finders;
  finders.reserve(n);
  for (std::size_t t = 0; t < n; ++t) finders.emplace_back(items[t]);
  std::vector<std::vector<bool>> link(n, std::vector<bool>(n, false));
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) {
      if (!finders[a].matches(finders[b])) continue;
      link[a][b] = link[b][a] = true;
      set[std::max(root(a), root(b))] = std::min(root(a), root(b));
    }
  }
  std::vector<std::size_t> size(n, 0);
  for (std::size_t t = 0; t < n; ++t) size[root(t)] += !items[t].empty();
  std::size_t kept = n;
  for (std::size_t t = 0; t < n; ++t) {
    if (!items[t].empty() && (kept == n || size[root(t)] > size[kept])) kept = root(t);
  }

  Merge merge;
  std::vector<std::size_t> order;
  for (std::size_t t = 0; t < n; ++t) {
    if (items[t].empty()) continue;
    if (root(t) == kept) {
      order.push_back(t);
    } else {
      merge.left_out.push_back(t);
    }
  }
  if (order.empty()) return merge;

  // The best take first, then each time the best one that matches a take already merged, so
  // that every take meets records of its own tape.
  std::vector<Rank> ranks;
  ranks.reserve(n);
  for (std::size_t t = 0; t < n; ++t) ranks.emplace_back(takes[t], items[t]);
  std::vector<std::size_t> merged;
  std::vector<Slot> slots;
  while (merged.size() < order.size()) {
    std::size_t pick = n;
    for (const std::size_t t : order) {
      const auto met = [&](std::size_t u) { return link[t][u]; };
      if (std::find(merged.begin(), merged.end(), t) != merged.end() ||
          (!merged.empty() && std::none_of(merged.begin(), merged.end(), met))) {
        continue;
      }
      if (pick == n || ranks[t] < ranks[pick]) pick = t;
    }
    // A take equal to one merged already (the same file named twice) goes where that one went:
    // aligning it again could settle a tie the other way, and make the order of the takes
    // matter.
    const auto twin = std::find_if(merged.begin(), merged.end(), [&](std::size_t u) {
      return std::equal(takes[u].records.begin(), takes[u].records.end(),
                        takes[pick].records.begin(), takes[pick].records.end(),
                        [](const TakeRecord& a, const TakeRecord& b) {
                          return a.start == b.start && a.backed == b.backed && a.bytes == b.bytes;
                        });
    });
    if (twin != merged.end()) {
      for (Slot& slot : slots) slot.copies[pick] = slot.copies[*twin];
    } else if (merged.empty()) {
      for (std::size_t r = 0; r < takes[pick].records.size(); ++r) {
        Slot slot{std::vector<std::vector<std::size_t>>(n), takes[pick].records[r].start};
        slot.copies[pick].push_back(r);
        slots.push_back(std::move(slot));
      }
    } else {
      slots = merging::align(std::move(slots), items, merged, takes[pick], pick);
    }
    merged.push_back(pick);
  }

  merge.records.reserve(slots.size());
  for (Slot& slot : slots) merge.records.push_back(merging::decide(takes, std::move(slot)));
  return merge;
}

}  // namespace ferrite
