// The likeness of records: how well two copies of one record line up, whatever was lost,
// gained or read wrong in either, and whether two takes hold one tape. Copies are found
// through windows of their bytes rather than by comparing every pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "scan/takes/merge.hpp"

namespace ferrite::merging {

using View = std::span<const std::uint8_t>;

// A window found in more records than this is common to the tape (a name in every header) and
// points nowhere.
inline constexpr std::size_t max_holders = 8;

inline bool same(View a, View b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// A window of a record: a key for its content and where it starts.
struct Gram {
  std::uint64_t key;
  std::size_t at;
  bool operator<(const Gram& o) const { return std::tie(key, at) < std::tie(o.key, o.at); }
};
using Grams = std::vector<Gram>;

// Bytes with what comparing them needs.
class Print {
 public:
  Print() = default;
  explicit Print(View bytes);

  View bytes;
  // A hash of the bytes to find equal copies by in the tables of one run. It is std::hash,
  // which differs between standard libraries: no result may depend on its value.
  std::size_t hash = 0;
  // Every screen_stride-th byte from the start, and from the end.
  std::vector<std::uint8_t> starts, ends;

  // Sampled the first time they are needed: most records are equal to a copy in another take,
  // and need none.
  const Grams& grams() const;

 private:
  mutable std::optional<Grams> grams_;
};

// A look at a few bytes at the same distances from either end: copies that differ only in
// some bytes, or in bytes lost or gained in one place, agree on about all of them under one
// alignment or the other; copies of different records on few.
bool may_match(const Print& a, const Print& b);

// What matching two copies is worth: twice the bytes that line up, and one more for copies
// equal byte for byte, so that an equal copy wins over an unequal one as long and equal empty
// records match; 0 for no match.
std::size_t match_score(const Print& a, const Print& b, bool windows);

// A take's record as the merge sees it.
struct Item : Print {
  bool whole;
  // Runs enough for a match to tie two takes.
  bool telling;
};

std::vector<Item> items_of(const Take& take);

// Keys of windows and the records that hold them, in order of key.
using Keyed = std::vector<std::pair<std::uint64_t, std::size_t>>;

void add(Keyed& keyed, const Grams& grams, std::size_t record);
void seal(Keyed& keyed);

// Walks `a` and `b`, each in order of `key`, and hands `both` every stretch of `a` and stretch
// of `b` that hold one key alike, as two spans, in order of key, until it returns true; whether
// it did.
template <class A, class B, class Key, class Both>
bool join_on_key(const A& a, const B& b, Key key, Both both) {
  const std::span as{a};
  const std::span bs{b};
  for (std::size_t i = 0, j = 0; i < as.size() && j < bs.size();) {
    const auto here = key(as[i]);
    if (here != key(bs[j])) {
      ++(here < key(bs[j]) ? i : j);
      continue;
    }
    std::size_t i_end = i + 1, j_end = j + 1;
    while (i_end < as.size() && key(as[i_end]) == here) ++i_end;
    while (j_end < bs.size() && key(bs[j_end]) == here) ++j_end;
    if (both(as.subspan(i, i_end - i), bs.subspan(j, j_end - j))) return true;
    i = i_end;
    j = j_end;
  }
  return false;
}

// Hands each record of `a` and record of `b` that hold a window alike to `pair`, until it
// returns true; a window common to many records points nowhere.
template <class Pair>
bool shared(const Keyed& a, const Keyed& b, Pair pair) {
  using Entry = Keyed::value_type;
  return join_on_key(
      a, b, [](const Entry& e) { return e.first; },
      [&](std::span<const Entry> xs, std::span<const Entry> ys) {
        if (xs.size() > max_holders || ys.size() > max_holders) return false;
        for (const Entry& x : xs) {
          for (const Entry& y : ys) {
            if (pair(x.second, y.second)) return true;
          }
        }
        return false;
      });
}

// What finding a take's records in another take needs: the hashes of its records, and their
// windows at fixed distances from either end, indexed the first time they are needed. Only
// records with runs enough to tie two takes count.
class Finder {
 public:
  explicit Finder(const std::vector<Item>& items);

  // Whether a record of this take matches one of `other` well enough to show that both hold
  // one tape, the same both ways. Only records that share a key are compared: their whole
  // content, else a window.
  bool matches(const Finder& other) const;

 private:
  const Keyed& keyed() const;

  const std::vector<Item>& items_;
  std::vector<std::pair<std::size_t, std::size_t>> hashes_;
  mutable std::optional<Keyed> keyed_;
};

}  // namespace ferrite::merging
