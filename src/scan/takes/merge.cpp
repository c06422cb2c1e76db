#include "scan/takes/merge.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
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

namespace {

// The records of one set of matching takes merged: the best take first, then each time the
// best one that matches a take already merged, so that every take meets records of its own
// tape.
std::vector<MergedRecord> merge_set(const std::vector<Take>& takes,
                                    const std::vector<std::vector<Item>>& items,
                                    const std::vector<std::vector<bool>>& link,
                                    const std::vector<Rank>& ranks,
                                    const std::vector<std::size_t>& order) {
  const std::size_t n = takes.size();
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
  std::vector<MergedRecord> records;
  records.reserve(slots.size());
  for (Slot& slot : slots) records.push_back(merging::decide(takes, std::move(slot)));
  return records;
}

// What a set of takes is known by where all else is equal: its takes' names and records, in an
// order of their own, so that the order in which they were given plays no part.
using Content = std::vector<std::pair<std::string, std::vector<std::vector<std::uint8_t>>>>;

Content content_of(const std::vector<Take>& takes, const TakeGroup& group) {
  Content content;
  for (const std::size_t t : group.takes) {
    content.emplace_back(takes[t].name, std::vector<std::vector<std::uint8_t>>{});
    for (const TakeRecord& r : takes[t].records) content.back().second.push_back(r.bytes);
  }
  std::sort(content.begin(), content.end());
  return content;
}

}  // namespace

Merge merge_takes(const std::vector<Take>& takes) {
  const std::size_t n = takes.size();
  std::vector<std::vector<Item>> items;
  items.reserve(n);
  for (const Take& take : takes) items.push_back(merging::items_of(take));

  // Takes tied by a match of their records, in sets.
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
  std::vector<Rank> ranks;
  ranks.reserve(n);
  for (std::size_t t = 0; t < n; ++t) ranks.emplace_back(takes[t], items[t]);

  // Each set merged on its own and weighed by what its merge backs.
  std::vector<TakeGroup> groups;
  std::vector<std::vector<MergedRecord>> merged;
  for (std::size_t r = 0; r < n; ++r) {
    if (root(r) != r) continue;
    TakeGroup group;
    for (std::size_t t = 0; t < n; ++t) {
      if (root(t) == r && !items[t].empty()) group.takes.push_back(t);
    }
    if (group.takes.empty()) continue;
    merged.push_back(merge_set(takes, items, link, ranks, group.takes));
    for (const MergedRecord& m : merged.back()) {
      group.backed += backed(m.status);
      group.verified += m.status == Verdict::verified;
    }
    groups.push_back(std::move(group));
  }
  Merge merge;
  if (groups.empty()) return merge;

  const auto counts = [](const TakeGroup& g) {
    return std::tuple{g.backed, g.verified, g.takes.size()};
  };
  // Each set's content is gathered once, and only where counts tie.
  std::vector<std::optional<Content>> contents(groups.size());
  const auto content = [&](std::size_t g) -> const Content& {
    if (!contents[g]) contents[g] = content_of(takes, groups[g]);
    return *contents[g];
  };
  const auto first = [&](std::size_t a, std::size_t b) {
    if (counts(groups[a]) != counts(groups[b])) return counts(groups[a]) > counts(groups[b]);
    return content(a) < content(b);
  };
  std::vector<std::size_t> by_worth(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) by_worth[g] = g;
  std::stable_sort(by_worth.begin(), by_worth.end(), first);

  merge.records = std::move(merged[by_worth.front()]);
  for (std::size_t t = 0; t < n; ++t) {
    const auto& kept = groups[by_worth.front()].takes;
    if (!items[t].empty() && std::find(kept.begin(), kept.end(), t) == kept.end()) {
      merge.left_out.push_back(t);
    }
  }
  if (groups.size() > 1) {
    for (const std::size_t g : by_worth) merge.groups.push_back(std::move(groups[g]));
  }
  return merge;
}

}  // namespace ferrite
