#include "scan/takes/verdicts.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <tuple>
#include <utility>

#include "ferrite/gap.hpp"

namespace ferrite::merging {

namespace {

// One take's copy of a record of the tape.
struct Copy {
  std::size_t take;
  std::size_t record;
  View bytes;
  bool whole;
  bool uncertain;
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
    Copy copy{t, records.front(), takes[t].records[records.front()].bytes, false, false};
    for (const std::size_t r : records) copy.uncertain |= takes[t].records[r].uncertain;
    if (records.size() == 1) {
      copy.whole = accepted_record(copy.bytes.size());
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

  // Groups of equal copies, in the order of their first take.
  std::vector<std::vector<const Copy*>> groups;
  for (const Copy& copy : copies) {
    const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
      return same(g.front()->bytes, copy.bytes);
    });
    if (group == groups.end()) {
      groups.push_back({&copy});
    } else {
      group->push_back(&copy);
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
  std::vector<const Copy*> wholes;
  for (const Copy& copy : copies) {
    if (copy.whole) wholes.push_back(&copy);
  }
  if (largest >= 2) {
    merged.verdict = tied == 1 ? Verdict::verified : Verdict::conflict;
    source = top->front();
  } else {
    // The length held by the most copies of accepted length, if no other is held as often.
    std::vector<const Copy*> same_length;
    std::size_t rivals = 0;
    for (const Copy* w : wholes) {
      std::vector<const Copy*> these;
      for (const Copy* v : wholes) {
        if (v->bytes.size() == w->bytes.size()) these.push_back(v);
      }
      if (these.size() > same_length.size()) {
        same_length = std::move(these);
        rivals = 0;
      } else if (these.size() == same_length.size() &&
                 these.front()->bytes.size() != same_length.front()->bytes.size()) {
        ++rivals;
      }
    }
    if (same_length.size() >= 3 && rivals == 0 && majority_of(same_length, merged.bytes)) {
      merged.verdict = Verdict::majority;
      const auto equal = std::find_if(same_length.begin(), same_length.end(),
                                      [&](const Copy* c) { return same(c->bytes, merged.bytes); });
      source = equal != same_length.end() ? *equal : same_length.front();
    } else if (wholes.size() == 1) {
      source = wholes.front();
      merged.verdict = source->uncertain ? Verdict::uncertain : Verdict::accepted;
    } else if (!wholes.empty()) {
      merged.verdict = Verdict::conflict;
      source = wholes.front();
    } else {
      merged.verdict = Verdict::rejected;
      source = &copies.front();
      for (const Copy& copy : copies) {
        if (copy.bytes.size() > source->bytes.size()) source = &copy;
      }
    }
  }
  if (merged.verdict != Verdict::majority) {
    merged.bytes.assign(source->bytes.begin(), source->bytes.end());
  }
  merged.take = source->take;
  merged.record = source->record;
  merged.agree = static_cast<std::size_t>(std::count_if(
      copies.begin(), copies.end(), [&](const Copy& c) { return same(c.bytes, merged.bytes); }));
  return merged;
}

Rank::Rank(const Take& take, const std::vector<Item>& items) : records(items.size()) {
  for (std::size_t r = 0; r < items.size(); ++r) {
    whole += items[r].whole;
    whole_bytes += items[r].whole ? items[r].bytes.size() : 0;
    bytes += items[r].bytes.size();
    for (const std::size_t part : {items[r].hash, std::hash<double>{}(take.records[r].start),
                                   std::size_t{take.records[r].uncertain}}) {
      content = content * 1000003u + part;
    }
  }
}

bool Rank::operator<(const Rank& o) const {
  return std::tie(o.whole, o.whole_bytes, o.bytes, o.records, content) <
         std::tie(whole, whole_bytes, bytes, records, o.content);
}

}  // namespace ferrite::merging
