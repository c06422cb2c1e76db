// Coverage-guided fuzzing of the merge of takes. The input describes a tape of a few records
// and, for each of two to five takes, what became of each record: kept, lost, split by a
// dropout, a byte read wrong, cut short, noise gained, a record of another tape, and whether
// the take on its own backs it. Whatever the takes, the merge must account for every record of
// every take kept, in order, and every verdict must follow from the copies; the takes in the
// opposite order must give the same tape but where the first take named decides.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ferrite/gap.hpp"
#include "scan/takes/merge.hpp"

namespace {

using ferrite::Merge;
using ferrite::MergedRecord;
using ferrite::Take;
using ferrite::Verdict;
using Bytes = std::vector<std::uint8_t>;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The input, a byte at a time, and zeros once it is used up. One read to a statement, so that
// every compiler reads the same takes out of it.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t next() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
};

// Bytes that look like nothing else: a splitmix64 stream.
Bytes noise(std::size_t n, std::uint64_t seed) {
  Bytes bytes(n);
  for (auto& b : bytes) {
    seed += 0x9e3779b97f4a7c15u;
    std::uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    b = static_cast<std::uint8_t>(z ^ (z >> 31));
  }
  return bytes;
}

Bytes tape_record(Input& in, const std::vector<Bytes>& before) {
  const std::uint8_t kind = in.next();
  // Lengths a tape holds, small enough to fuzz, and lengths it does not.
  static constexpr std::size_t lengths[] = {256, 1024, 256, 1024, 300, 40, 9, 1};
  const std::size_t length = lengths[kind & 7];
  switch (kind >> 3 & 7) {
    case 0:
      return Bytes(length, 0);
    case 1:
      return Bytes(length, in.next());
    case 2:
      if (!before.empty()) return before[in.next() % before.size()];
      [[fallthrough]];
    case 3: {
      // Mostly one value, a few bytes of content at the start: blocks that look alike.
      Bytes bytes(length, 0x20);
      const Bytes head = noise(std::min<std::size_t>(length, 24), in.next());
      std::copy(head.begin(), head.end(), bytes.begin());
      return bytes;
    }
    default: {
      const std::uint64_t seed = in.next();
      return noise(length, seed << 8 | in.next());
    }
  }
}

std::vector<Take> takes_of(Input& in) {
  std::vector<Bytes> tape;
  const std::size_t records = 1 + in.next() % 6;
  for (std::size_t k = 0; k < records; ++k) tape.push_back(tape_record(in, tape));
  const std::size_t n = 2 + in.next() % 4;
  std::vector<Take> takes(n);
  for (std::size_t t = 0; t < n; ++t) {
    Take& take = takes[t];
    const double late = in.next() / 16.0;
    const bool other = in.next() % 8 == 0;
    for (std::size_t k = 0; k < records; ++k) {
      const std::uint8_t op = in.next();
      Bytes bytes = other ? noise(tape[k].size(), 1000 + k) : tape[k];
      const double start = late + 8.0 * static_cast<double>(k);
      // Bit 6: the take doubts a stretch of the record's bytes, as it does around a glitch.
      const std::size_t doubt_from = in.next(), doubt_count = in.next() % 8;
      const auto push = [&](Bytes b, double at) {
        std::vector<bool> firm;
        if (op & 0x40) {
          firm.assign(b.size(), true);
          for (std::size_t x = 0; x < doubt_count && !b.empty(); ++x) {
            firm[(doubt_from * 5 + x) % b.size()] = false;
          }
        }
        take.records.push_back({std::move(b), at, at + 1, (op & 0x80) == 0, std::move(firm)});
      };
      const std::size_t at = bytes.empty() ? 0 : in.next() % bytes.size();
      switch (op & 7) {
        case 0:
        case 1:
          push(bytes, start);
          break;
        case 2:
          break;
        case 3: {
          const std::size_t lost = std::min<std::size_t>(in.next() % 8, bytes.size() - at);
          push(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at)), start);
          push(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at + lost), bytes.end()),
               start + 0.5);
          break;
        }
        case 4:
          if (!bytes.empty()) bytes[at] ^= static_cast<std::uint8_t>(1 + in.next() % 255);
          push(bytes, start);
          break;
        case 5:
          push(in.next() & 1 ? Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at))
                             : Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end()),
               start);
          break;
        case 6: {
          const std::size_t n = 1 + in.next() % 8;
          const Bytes gained = noise(n, in.next());
          bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), gained.begin(),
                       gained.end());
          push(bytes, start);
          break;
        }
        case 7:
          push(bytes, start);
          push(noise(1 + in.next() % 4, k), start + 4);
          break;
      }
      // A record decoded as nothing is no record.
      if (!take.records.empty() && take.records.back().bytes.empty()) take.records.pop_back();
    }
  }
  return takes;
}

bool whole(const Bytes& bytes) {
  return !bytes.empty() && ferrite::accepted(bytes.size());
}

// Each take's copy of a merged record, whether it is of an accepted length, and which bytes
// its take backs.
struct Copy {
  std::size_t take;
  Bytes bytes;
  bool whole;
  bool votes;
  std::vector<bool> backs;
};

std::vector<Copy> copies_of(const std::vector<Take>& takes, const MergedRecord& r) {
  std::vector<Copy> copies;
  for (std::size_t t = 0; t < takes.size(); ++t) {
    if (r.copies[t].empty()) continue;
    Copy c{t, {}, false, false, {}};
    for (const std::size_t x : r.copies[t]) {
      const auto& record = takes[t].records[x];
      c.bytes.insert(c.bytes.end(), record.bytes.begin(), record.bytes.end());
    }
    c.whole = r.copies[t].size() == 1 && whole(c.bytes);
    const auto& first = takes[t].records[r.copies[t].front()];
    for (std::size_t x = 0; x < c.bytes.size(); ++x) {
      const bool backed = c.whole && (first.firm.empty() ? first.backed : first.firm[x]);
      c.backs.push_back(backed);
      c.votes |= backed;
    }
    copies.push_back(std::move(c));
  }
  return copies;
}

// Copies equal to `bytes`.
std::size_t holders(const std::vector<Copy>& copies, const Bytes& bytes) {
  return static_cast<std::size_t>(
      std::count_if(copies.begin(), copies.end(), [&](const Copy& c) { return c.bytes == bytes; }));
}

// The copies of accepted length that most copies equal, the first of each reading, in the
// order of the takes.
std::vector<const Copy*> most_held(const std::vector<Copy>& copies) {
  std::size_t most = 0;
  for (const Copy& c : copies) {
    if (c.whole) most = std::max(most, holders(copies, c.bytes));
  }
  std::vector<const Copy*> readings;
  for (const Copy& c : copies) {
    const bool seen = std::any_of(readings.begin(), readings.end(),
                                  [&](const Copy* d) { return d->bytes == c.bytes; });
    if (c.whole && !seen && holders(copies, c.bytes) == most) readings.push_back(&c);
  }
  return readings;
}

// The voting copies of the length most of them hold, none where two lengths tie (each take a
// pass of its own).
std::vector<const Copy*> voting_group(const std::vector<Copy>& copies) {
  std::map<std::size_t, std::vector<const Copy*>> by_length;
  for (const Copy& c : copies) {
    if (c.votes) by_length[c.bytes.size()].push_back(&c);
  }
  std::size_t most = 0, lengths = 0;
  std::vector<const Copy*> group;
  for (const auto& [length, these] : by_length) {
    if (these.size() > most) {
      most = these.size();
      group = these;
      lengths = 1;
    } else if (these.size() == most) {
      ++lengths;
    }
  }
  return lengths == 1 ? group : std::vector<const Copy*>{};
}

void check_verdict(const std::vector<Take>& takes, const MergedRecord& r) {
  const std::vector<Copy> copies = copies_of(takes, r);
  check(!copies.empty());
  check(r.take < takes.size() && !r.copies[r.take].empty() && r.copies[r.take].front() == r.record);
  check(holders(copies, r.bytes) == r.agree);
  std::size_t voters = 0, wholes = 0, longest = 0;
  for (const Copy& c : copies) {
    voters += c.votes;
    wholes += c.whole;
    longest = std::max(longest, c.bytes.size());
  }
  const auto first = [&](auto such) -> const Copy& {
    return *std::find_if(copies.begin(), copies.end(), such);
  };
  // However many takes agree on it, a record of a length that is not accepted is never good.
  if (r.status == Verdict::verified || r.status == Verdict::accepted) check(whole(r.bytes));
  const std::vector<const Copy*> group = voting_group(copies);
  if (!group.empty()) {
    // Byte by byte: the value backed by the most takes, the first take named's of two as often.
    const std::size_t length = group.front()->bytes.size();
    check(r.bytes.size() == length);
    bool differ = false, unbacked = false, alone = false;
    for (std::size_t x = 0; x < length; ++x) {
      std::vector<std::pair<std::uint8_t, std::size_t>> values;
      for (const Copy* c : group) {
        if (!c->backs[x]) continue;
        auto v = std::find_if(values.begin(), values.end(),
                              [&](const auto& p) { return p.first == c->bytes[x]; });
        if (v == values.end()) {
          values.push_back({c->bytes[x], 1});
        } else {
          ++v->second;
        }
      }
      if (values.empty()) {
        unbacked = true;
        check(r.bytes[x] == group.front()->bytes[x]);
        continue;
      }
      std::size_t most = 0;
      for (const auto& v : values) most = std::max(most, v.second);
      const auto best = std::find_if(values.begin(), values.end(),
                                     [&](const auto& v) { return v.second == most; });
      check(r.bytes[x] == best->first);
      differ |= values.size() > 1;
      alone |= most < 2;
    }
    for (const Copy& c : copies) {
      differ |= c.votes && c.bytes.size() != length &&
                std::all_of(c.backs.begin(), c.backs.end(), [](bool b) { return b; });
    }
    const Verdict want = differ     ? Verdict::conflict
                         : unbacked ? Verdict::uncertain
                         : alone    ? Verdict::accepted
                                    : Verdict::verified;
    check(r.status == want);
    // The source: the first take named among the voting copies that give most of the bytes.
    std::size_t best_alike = 0;
    const Copy* source = nullptr;
    for (const Copy* c : group) {
      std::size_t alike = 0;
      for (std::size_t x = 0; x < length; ++x) alike += c->bytes[x] == r.bytes[x];
      if (!source || alike > best_alike) {
        best_alike = alike;
        source = c;
      }
    }
    check(r.take == source->take && r.mended == (best_alike < length));
    return;
  }
  if (voters > 0) {
    const Copy& voter = first([](const Copy& c) { return c.votes; });
    check(r.status == Verdict::conflict && voter.bytes == r.bytes && voter.take == r.take);
  } else if (wholes > 0) {
    const Copy& most = *most_held(copies).front();
    check(r.status == Verdict::uncertain && most.bytes == r.bytes && most.take == r.take);
  } else {
    const Copy& longest_first = first([&](const Copy& c) { return c.bytes.size() == longest; });
    check(r.status == Verdict::rejected && longest_first.bytes == r.bytes &&
          longest_first.take == r.take);
  }
}

void check_merge(const std::vector<Take>& takes, const Merge& merge) {
  const std::size_t n = takes.size();
  std::vector<bool> out(n, false);
  for (const std::size_t t : merge.left_out) {
    check(t < n && !takes[t].records.empty() && !out[t]);
    out[t] = true;
  }
  check(std::is_sorted(merge.left_out.begin(), merge.left_out.end()));
  // Every record of every take kept, in order, once.
  std::vector<std::size_t> seen(n, 0);
  for (const MergedRecord& r : merge.records) {
    check(r.copies.size() == n);
    for (std::size_t t = 0; t < n; ++t) {
      check(!out[t] || r.copies[t].empty());
      for (const std::size_t x : r.copies[t]) check(x == seen[t]++);
    }
    check_verdict(takes, r);
  }
  for (std::size_t t = 0; t < n; ++t) check(out[t] || seen[t] == takes[t].records.size());
}

// The names and records of the takes kept, in an order of their own.
std::vector<std::pair<std::string, std::vector<Bytes>>> kept_content(const std::vector<Take>& takes,
                                                                     const Merge& merge) {
  std::vector<std::pair<std::string, std::vector<Bytes>>> kept;
  for (std::size_t t = 0; t < takes.size(); ++t) {
    if (takes[t].records.empty() || std::ranges::find(merge.left_out, t) != merge.left_out.end()) {
      continue;
    }
    kept.emplace_back(takes[t].name, std::vector<Bytes>{});
    for (const auto& r : takes[t].records) kept.back().second.push_back(r.bytes);
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  const std::vector<Take> takes = takes_of(in);
  const Merge merge = ferrite::merge_takes(takes);
  check_merge(takes, merge);

  const std::vector<Take> reversed(takes.rbegin(), takes.rend());
  const Merge other = ferrite::merge_takes(reversed);
  check_merge(reversed, other);
  const std::size_t n = takes.size();
  std::vector<std::size_t> left_out;
  for (const std::size_t t : other.left_out) left_out.push_back(n - 1 - t);
  std::sort(left_out.begin(), left_out.end());
  // Which set of matching takes is kept never depends on their order, but among sets alike in
  // names and records; and then the takes kept are alike too.
  if (left_out != merge.left_out) {
    check(kept_content(takes, merge) == kept_content(reversed, other));
    return 0;
  }
  check(other.records.size() == merge.records.size());
  for (std::size_t r = 0; r < merge.records.size(); ++r) {
    const MergedRecord& a = merge.records[r];
    const MergedRecord& b = other.records[r];
    check(a.status == b.status);
    for (std::size_t t = 0; t < n; ++t) check(a.copies[t] == b.copies[n - 1 - t]);
    // Where the first take named picks the copy, the takes that agree with it follow.
    if (a.status == Verdict::rejected) {
      check(a.bytes.size() == b.bytes.size());
    } else if (a.status == Verdict::uncertain) {
      // Bytes no take backs come from the first take named; so do those of the copy most
      // takes hold, where two are held as often.
      const auto copies = copies_of(takes, a);
      const bool voters =
          std::any_of(copies.begin(), copies.end(), [](const Copy& c) { return c.votes; });
      const bool tie = most_held(copies).size() > 1;
      check(voters || tie || (a.bytes == b.bytes && a.agree == b.agree));
    } else if (a.status != Verdict::conflict) {
      check(a.bytes == b.bytes && a.agree == b.agree);
    }
  }
  return 0;
}
