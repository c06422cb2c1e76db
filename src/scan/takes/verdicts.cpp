#include "scan/takes/verdicts.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <tuple>
#include <utility>

#include "ferrite/gap.hpp"
#include "scan/sweep/fingerprint.hpp"

namespace ferrite::merging {

namespace {

// One take's copy of a record of the tape.
struct Copy {
  std::size_t take;
  std::size_t record;
  View bytes;
  bool whole;
  // Whole, and backed by its take: only such a copy votes.
  bool votes;
};

// The byte-wise majority of copies of one length, where every byte has one.
bool majority_of(const std::vector<const Copy*>& copies, std::vector<std::uint8_t>& out) {
  const std::size_t length = copies.front()->bytes.size();
  out.resize(length);
  for (std::size_t x = 0; x < length; ++x) {
    // The only value that can hold a majority, found in one pass, then counted.
    std::uint8_t candidate = 0;
    std::size_t lead = 0;
    for (const Copy* c : copies) {
      if (lead == 0) candidate = c->bytes[x];
      lead += c->bytes[x] == candidate ? 1 : static_cast<std::size_t>(-1);
    }
    std::size_t votes = 0;
    for (const Copy* c : copies) votes += c->bytes[x] == candidate;
    if (2 * votes <= copies.size()) return false;
    out[x] = candidate;
  }
  return true;
}

// The copies of the length held by the most of them, if no other length is held as often.
std::vector<const Copy*> of_one_length(const std::vector<const Copy*>& copies) {
  std::vector<const Copy*> most;
  std::size_t rivals = 0;
  for (const Copy* w : copies) {
    std::vector<const Copy*> these;
    for (const Copy* v : copies) {
      if (v->bytes.size() == w->bytes.size()) these.push_back(v);
    }
    if (these.size() > most.size()) {
      most = std::move(these);
      rivals = 0;
    } else if (these.size() == most.size() &&
               these.front()->bytes.size() != most.front()->bytes.size()) {
      ++rivals;
    }
  }
  if (rivals > 0) most.clear();
  return most;
}

}  // namespace

MergedRecord decide(const std::vector<Take>& takes, Slot&& slot) {
  MergedRecord merged;
  merged.copies = std::move(slot.copies);
  std::vector<std::vector<std::uint8_t>> joined;
  joined.reserve(takes.size());
  std::vector<Copy> copies;
  for (std::size_t t = 0; t < takes.size(); ++t) {
    const std::vector<std::size_t>& records = merged.copies[t];
    if (records.empty()) continue;
    const TakeRecord& first = takes[t].records[records.front()];
    Copy copy{t, records.front(), first.bytes, false, false};
    if (records.size() == 1) {
      copy.whole = accepted_record(copy.bytes.size());
      copy.votes = copy.whole && first.backed;
    } else {
      std::vector<std::uint8_t>& bytes = joined.emplace_back();
      for (const std::size_t r : records) {
        bytes.insert(bytes.end(), takes[t].records[r].bytes.begin(),
                     takes[t].records[r].bytes.end());
      }
      copy.bytes = bytes;
    }
    copies.push_back(copy);
  }
  const auto holders = [&](View bytes) {
    return static_cast<std::size_t>(std::count_if(
        copies.begin(), copies.end(), [&](const Copy& c) { return same(c.bytes, bytes); }));
  };

  std::vector<const Copy*> voters, wholes;
  for (const Copy& copy : copies) {
    if (copy.votes) voters.push_back(&copy);
    if (copy.whole) wholes.push_back(&copy);
  }
  // Groups of equal voting copies, in the order of their first take.
  std::vector<std::vector<const Copy*>> groups;
  for (const Copy* copy : voters) {
    const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
      return same(g.front()->bytes, copy->bytes);
    });
    if (group == groups.end()) {
      groups.push_back({copy});
    } else {
      group->push_back(copy);
    }
  }
  std::size_t largest = 0, tied = 0;
  const std::vector<const Copy*>* top = nullptr;
  for (const auto& group : groups) {
    if (group.size() > largest) {
      largest = group.size();
      tied = 0;
      top = &group;
    }
    tied += group.size() == largest;
  }

  const Copy* source = nullptr;
  const std::vector<const Copy*> same_length =
      largest == 1 ? of_one_length(voters) : std::vector<const Copy*>{};
  if (largest >= 2) {
    merged.verdict = tied == 1 ? Verdict::verified : Verdict::conflict;
    source = top->front();
  } else if (same_length.size() >= 3 && majority_of(same_length, merged.bytes)) {
    merged.verdict = Verdict::majority;
    const auto equal = std::find_if(same_length.begin(), same_length.end(),
                                    [&](const Copy* c) { return same(c->bytes, merged.bytes); });
    source = equal != same_length.end() ? *equal : same_length.front();
  } else if (voters.size() == 1) {
    merged.verdict = Verdict::accepted;
    source = voters.front();
  } else if (!voters.empty()) {
    merged.verdict = Verdict::conflict;
    source = voters.front();
  } else if (!wholes.empty()) {
    merged.verdict = Verdict::uncertain;
    source = wholes.front();
    for (const Copy* w : wholes) {
      if (holders(w->bytes) > holders(source->bytes)) source = w;
    }
  } else {
    merged.verdict = Verdict::rejected;
    source = &copies.front();
    for (const Copy& copy : copies) {
      if (copy.bytes.size() > source->bytes.size()) source = &copy;
    }
  }
  if (merged.verdict != Verdict::majority) {
    merged.bytes.assign(source->bytes.begin(), source->bytes.end());
  }
  merged.take = source->take;
  merged.record = source->record;
  merged.agree = holders(merged.bytes);
  return merged;
}

Rank::Rank(const Take& take, const std::vector<Item>& items) : records(items.size()) {
  for (std::size_t r = 0; r < items.size(); ++r) {
    whole += items[r].whole;
    whole_bytes += items[r].whole ? items[r].bytes.size() : 0;
    bytes += items[r].bytes.size();
    for (const std::uint64_t part :
         {hash_of(items[r].bytes), std::bit_cast<std::uint64_t>(take.records[r].start),
          std::uint64_t{take.records[r].backed}}) {
      content = content * 1000003u + part;
    }
  }
}

bool Rank::operator<(const Rank& o) const {
  return std::tie(o.whole, o.whole_bytes, o.bytes, o.records, content) <
         std::tie(whole, whole_bytes, bytes, records, o.content);
}

}  // namespace ferrite::merging
