// Coverage-guided fuzzing of the merge of takes. The input describes a tape of a few records
// and, for each of two to five takes, what became of each record: kept, lost, split by a
// dropout, a byte read wrong, cut short, noise gained, a record of another tape, and whether
// the take on its own backs it. Whatever the takes, the merge must account for every record of
// every take kept, in order, and every verdict must follow from the copies; the takes in the
// opposite order must give the same tape but where the first take named decides.
#include <algorithm>
#include <cstdint>
#include <cstring>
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
      const auto push = [&](Bytes b, double at) {
        take.records.push_back({std::move(b), at, at + 1, (op & 0x80) == 0});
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

// Each take's copy of a merged record, whether it is of an accepted length, and whether it
// votes.
struct Copy {
  std::size_t take;
  Bytes bytes;
  bool whole;
  bool votes;
};

std::vector<Copy> copies_of(const std::vector<Take>& takes, const MergedRecord& r) {
  std::vector<Copy> copies;
  for (std::size_t t = 0; t < takes.size(); ++t) {
    if (r.copies[t].empty()) continue;
    Copy c{t, {}, false, false};
    for (const std::size_t x : r.copies[t]) {
      const auto& record = takes[t].records[x];
      c.bytes.insert(c.bytes.end(), record.bytes.begin(), record.bytes.end());
    }
    c.whole = r.copies[t].size() == 1 && whole(c.bytes);
    c.votes = c.whole && takes[t].records[r.copies[t].front()].backed;
    copies.push_back(std::move(c));
  }
  return copies;
}

// Copies equal to `bytes`, of all or of the voting ones.
std::size_t holders(const std::vector<Copy>& copies, const Bytes& bytes, bool voting) {
  return static_cast<std::size_t>(std::count_if(copies.begin(), copies.end(), [&](const Copy& c) {
    return (c.votes || !voting) && c.bytes == bytes;
  }));
}

// The copies of accepted length that most copies equal, the first of each reading, in the
// order of the takes.
std::vector<const Copy*> most_held(const std::vector<Copy>& copies) {
  std::size_t most = 0;
  for (const Copy& c : copies) {
    if (c.whole) most = std::max(most, holders(copies, c.bytes, false));
  }
  std::vector<const Copy*> readings;
  for (const Copy& c : copies) {
    const bool seen = std::any_of(readings.begin(), readings.end(),
                                  [&](const Copy* d) { return d->bytes == c.bytes; });
    if (c.whole && !seen && holders(copies, c.bytes, false) == most) readings.push_back(&c);
  }
  return readings;
}

void check_verdict(const std::vector<Take>& takes, const MergedRecord& r) {
  const std::vector<Copy> copies = copies_of(takes, r);
  check(!copies.empty());
  check(r.take < takes.size() && !r.copies[r.take].empty() && r.copies[r.take].front() == r.record);
  std::size_t largest = 0, voters = 0, wholes = 0, longest = 0;
  for (const Copy& c : copies) {
    voters += c.votes;
    wholes += c.whole;
    longest = std::max(longest, c.bytes.size());
    if (c.votes) largest = std::max(largest, holders(copies, c.bytes, true));
  }
  check(holders(copies, r.bytes, false) == r.agree);
  // Takes in groups of `largest` equal voting copies.
  std::vector<std::size_t> tied;
  for (const Copy& c : copies) {
    if (c.votes && holders(copies, c.bytes, true) == largest) tied.push_back(c.take);
  }
  const bool one_group = largest >= 2 && tied.size() == largest;
  const auto first = [&](auto such) -> const Copy& {
    return *std::find_if(copies.begin(), copies.end(), such);
  };
  const auto first_voter = [&]() -> const Copy& {
    return first([](const Copy& c) { return c.votes; });
  };
  // Whether voting copies, all different, hold a byte-wise majority: three or more of one
  // length, more than of any other length, with more than half of them agreeing at each byte.
  const auto majority = [&] {
    std::size_t most = 0, length = 0, rivals = 0;
    for (const Copy& c : copies) {
      if (!c.votes) continue;
      const auto alike =
          static_cast<std::size_t>(std::count_if(copies.begin(), copies.end(), [&](const Copy& d) {
            return d.votes && d.bytes.size() == c.bytes.size();
          }));
      if (alike > most) {
        most = alike;
        length = c.bytes.size();
        rivals = 0;
      } else if (alike == most && c.bytes.size() != length) {
        ++rivals;
      }
    }
    if (largest != 1 || most < 3 || rivals > 0) return false;
    for (std::size_t x = 0; x < length; ++x) {
      bool held = false;
      for (const Copy& c : copies) {
        if (!c.votes || c.bytes.size() != length) continue;
        std::size_t votes = 0;
        for (const Copy& d : copies) {
          votes += d.votes && d.bytes.size() == length && d.bytes[x] == c.bytes[x];
        }
        held |= 2 * votes > most;
      }
      if (!held) return false;
    }
    return true;
  };
  check(majority() == (r.verdict == Verdict::majority));
  // However many takes agree on it, a record of a length that is not accepted is never good.
  if (r.verdict == Verdict::verified || r.verdict == Verdict::majority ||
      r.verdict == Verdict::accepted) {
    check(whole(r.bytes));
  }
  switch (r.verdict) {
    case Verdict::verified:
      check(one_group && holders(copies, r.bytes, true) == largest);
      break;
    case Verdict::majority: {
      check(largest == 1 && holders(copies, r.bytes, true) <= 1);
      std::size_t same_length = 0;
      for (const Copy& c : copies) same_length += c.votes && c.bytes.size() == r.bytes.size();
      check(same_length >= 3);
      for (std::size_t x = 0; x < r.bytes.size(); ++x) {
        std::size_t votes = 0;
        for (const Copy& c : copies) {
          votes += c.votes && c.bytes.size() == r.bytes.size() && c.bytes[x] == r.bytes[x];
        }
        check(2 * votes > same_length);
      }
      break;
    }
    case Verdict::accepted:
      check(voters == 1 && first_voter().bytes == r.bytes && first_voter().take == r.take);
      break;
    case Verdict::uncertain: {
      check(voters == 0 && wholes >= 1);
      const Copy& most = *most_held(copies).front();
      check(most.bytes == r.bytes && most.take == r.take);
      break;
    }
    case Verdict::conflict:
      if (largest >= 2) {
        // The group of the first take named among those as large as any.
        check(!one_group && holders(copies, r.bytes, true) == largest && r.take == tied.front());
      } else {
        check(voters >= 2 && first_voter().bytes == r.bytes && first_voter().take == r.take);
      }
      break;
    case Verdict::rejected: {
      check(wholes == 0);
      const Copy& longest_first = first([&](const Copy& c) { return c.bytes.size() == longest; });
      check(longest_first.bytes == r.bytes && longest_first.take == r.take);
      break;
    }
    case Verdict::left_out:
      // A status of the records of a take left out, never of a record of the tape.
      check(false);
      break;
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
    check(a.verdict == b.verdict);
    for (std::size_t t = 0; t < n; ++t) check(a.copies[t] == b.copies[n - 1 - t]);
    // Where the first take named picks the copy, the takes that agree with it follow.
    if (a.verdict == Verdict::rejected) {
      check(a.bytes.size() == b.bytes.size());
    } else if (a.verdict == Verdict::uncertain) {
      const bool tie = most_held(copies_of(takes, a)).size() > 1;
      check(a.agree == b.agree && (tie || a.bytes == b.bytes));
    } else if (a.verdict != Verdict::conflict) {
      check(a.bytes == b.bytes && a.agree == b.agree);
    }
  }
  return 0;
}
