#include "scan/takes/merge.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "ferrite/gap.hpp"

namespace ferrite {

namespace {

using View = std::span<const std::uint8_t>;

// Every this many bytes from either end, a byte screens a pair of records before the rest are
// compared.
constexpr std::size_t screen_stride = 32;
// A shorter pair is compared in full at once; empty records too, which match each other.
constexpr std::size_t screen_below = 2 * screen_stride;
// Windows of this many bytes, one in `gram_rate` of them chosen by its content, find where a
// copy's bytes lie in another copy, whatever was lost or gained before them.
constexpr std::size_t gram_bytes = 8;
constexpr std::uint64_t gram_rate = 16;
// Windows at fixed distances from either end of a record find copies of it in another take
// with a few lookups: copies that differ in some bytes, or lost or gained some in one place,
// and its pieces, keep most of them.
constexpr std::size_t key_bytes = 16;
constexpr std::size_t key_stride = 160;
// A window found in more records than this is common to the tape (a name in every header) and
// points nowhere.
constexpr std::size_t max_holders = 8;
// Shifts between two copies considered at once, and the bytes a change of shift has to explain
// before it pays.
constexpr std::size_t max_shifts = 8;
constexpr std::ptrdiff_t shift_cost = 8;
// A match explains at least this many bytes, or all of a shorter record, and at least half of
// the shorter side.
constexpr std::size_t min_matched = 4;
// Records on either side of one match: the pieces of a record that dropouts split; on both
// sides together, where two takes split it.
constexpr std::size_t max_pieces = 6;
constexpr std::size_t max_pieces_both = 5;
// Pieces hold no more bytes than the whole record, and at most this much noise decoded around
// each dropout between them.
constexpr std::size_t slack_per_cut = 16;
// Bytes that begin a run in the shorter record and agree, for a match to tie two takes to one
// tape: a run of zeros or spaces proves nothing.
constexpr std::size_t min_informative = 32;
// Pairs of records in a stretch between anchors short enough to compare every pair, their
// windows sampled only where their ends do not line up.
constexpr std::size_t small_stretch = 16;
// Cells of one alignment table; a longer stretch between anchors is cut in two.
constexpr std::size_t max_cells = std::size_t{1} << 20;

std::size_t hash_of(View bytes) {
  return std::hash<std::string_view>{}({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

bool same(View a, View b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// Runs of equal bytes, counted up to `enough`.
std::size_t runs_of(View bytes, std::size_t enough = std::numeric_limits<std::size_t>::max()) {
  std::size_t runs = 0;
  for (std::size_t i = 0; i < bytes.size() && runs < enough; ++i) {
    runs += i == 0 || bytes[i] != bytes[i - 1];
  }
  return runs;
}

// A window of a record: a key for its content and where it starts.
struct Gram {
  std::uint64_t key;
  std::size_t at;
  bool operator<(const Gram& o) const { return std::tie(key, at) < std::tie(o.key, o.at); }
};
using Grams = std::vector<Gram>;

// The sampled windows, in order of their keys: the content mixed one to one, so that windows
// never collide.
Grams grams_of(View bytes) {
  Grams grams;
  for (std::size_t i = 0; i + gram_bytes <= bytes.size(); ++i) {
    std::uint64_t window;
    std::memcpy(&window, bytes.data() + i, gram_bytes);
    // A run of one value says nothing about where it stands.
    if (window == (window & 0xff) * 0x0101010101010101u) continue;
    const std::uint64_t key = window * 0x9e3779b97f4a7c15u;
    if ((key >> 32) % gram_rate == 0) grams.push_back({key, i});
  }
  std::sort(grams.begin(), grams.end());
  return grams;
}

// The windows at fixed distances from the start and from the end, each keyed with its
// distance; windows of few runs left out.
Grams keys_of(View bytes) {
  Grams keys;
  for (std::size_t at = 0; at + key_bytes <= bytes.size(); at += key_stride) {
    for (std::size_t end = 0; end < 2; ++end) {
      const View window = bytes.subspan(end ? bytes.size() - key_bytes - at : at, key_bytes);
      if (runs_of(window) < key_bytes / 4) continue;
      keys.push_back({hash_of(window) * 0x100000001b3u + 2 * at + end, at});
    }
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Bytes with what comparing them needs.
class Print {
 public:
  Print() = default;
  explicit Print(View bytes) : bytes(bytes), hash(hash_of(bytes)) {
    const std::size_t samples = (bytes.size() + screen_stride - 1) / screen_stride;
    starts.resize(samples);
    ends.resize(samples);
    for (std::size_t i = 0; i < samples; ++i) {
      starts[i] = bytes[i * screen_stride];
      ends[i] = bytes[bytes.size() - 1 - i * screen_stride];
    }
  }

  View bytes;
  std::size_t hash = 0;
  // Every screen_stride-th byte from the start, and from the end.
  std::vector<std::uint8_t> starts, ends;

  // Sampled the first time they are needed: most records are equal to a copy in another take,
  // and need none.
  const Grams& grams() const {
    if (!grams_) grams_ = grams_of(bytes);
    return *grams_;
  }

 private:
  mutable std::optional<Grams> grams_;
};

// How two copies of one record line up: each byte of the shorter against the byte of the
// longer at one of a few shifts, changing shift along the way where that explains more bytes.
struct Match {
  std::size_t shorter = 0;
  std::size_t matched = 0;
  // Runs of equal bytes in the shorter copy, and their first bytes that line up: what is left
  // of the match once runs of zeros or spaces count for one byte each. Counted on request.
  std::size_t runs = 0;
  std::size_t informative = 0;
};

// The bytes of `a` that line up with `b`, or with `Runs` only the first bytes of its runs.
template <bool Runs>
std::size_t line_up(View a, View b, std::span<const std::ptrdiff_t> shifts) {
  const std::size_t n = a.size(), m = b.size();
  if (shifts.size() == 1 && shifts[0] == 0) {
    std::size_t agree = 0;
    for (std::size_t i = 0; i < n; ++i) {
      agree += a[i] == b[i] && (!Runs || i == 0 || a[i] != a[i - 1]);
    }
    return agree;
  }
  // The best count so far ending at each shift, and the best of them.
  std::array<std::ptrdiff_t, max_shifts> best{};
  std::ptrdiff_t top = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (Runs && i > 0 && a[i] == a[i - 1]) continue;
    const std::ptrdiff_t switched = top - shift_cost;
    top = std::numeric_limits<std::ptrdiff_t>::min();
    for (std::size_t s = 0; s < shifts.size(); ++s) {
      // Before the start of `b` wraps round past its end.
      const auto j = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + shifts[s]);
      best[s] = std::max(best[s], switched) + (j < m && a[i] == b[j]);
      top = std::max(top, best[s]);
    }
  }
  return static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, top));
}

// The shifts are those of the start and of the end, which cover wrong bytes, pieces from
// either end, and bytes lost or gained in one place; given `windows`, also those at which
// sampled windows recur, which cover the rest: bytes lost or gained in several places, a piece
// from the middle.
Match compare(const Print& x, const Print& y, bool windows, bool runs = false) {
  // The same whichever copy comes first.
  const bool swapped = x.bytes.size() != y.bytes.size()
                           ? x.bytes.size() > y.bytes.size()
                           : std::lexicographical_compare(y.bytes.begin(), y.bytes.end(),
                                                          x.bytes.begin(), x.bytes.end());
  const Print& a = swapped ? y : x;
  const Print& b = swapped ? x : y;
  const std::size_t n = a.bytes.size();
  std::array<std::ptrdiff_t, max_shifts> shifts{0, static_cast<std::ptrdiff_t>(b.bytes.size() - n)};
  std::size_t count = shifts[1] == 0 ? 1 : 2;
  Match match{
      n, same(a.bytes, b.bytes) ? n : line_up<false>(a.bytes, b.bytes, {shifts.data(), count})};
  if (windows && match.matched + shift_cost < n) {
    // Shifts of the windows the two share, the most common first; a window repeated in either
    // copy points to no one shift.
    std::vector<std::ptrdiff_t> found;
    const Grams &ga = a.grams(), &gb = b.grams();
    for (std::size_t i = 0, j = 0; i < ga.size() && j < gb.size();) {
      if (ga[i].key != gb[j].key) {
        ++(ga[i].key < gb[j].key ? i : j);
        continue;
      }
      std::size_t i_end = i, j_end = j;
      while (i_end < ga.size() && ga[i_end].key == ga[i].key) ++i_end;
      while (j_end < gb.size() && gb[j_end].key == gb[j].key) ++j_end;
      if (i_end - i == 1 && j_end - j == 1) {
        found.push_back(static_cast<std::ptrdiff_t>(gb[j].at) -
                        static_cast<std::ptrdiff_t>(ga[i].at));
      }
      i = i_end;
      j = j_end;
    }
    std::sort(found.begin(), found.end());
    std::vector<std::pair<std::size_t, std::ptrdiff_t>> votes;
    for (std::size_t f = 0; f < found.size();) {
      std::size_t g = f;
      while (g < found.size() && found[g] == found[f]) ++g;
      votes.emplace_back(g - f, found[f]);
      f = g;
    }
    std::sort(votes.begin(), votes.end(), [](const auto& p, const auto& q) {
      return p.first != q.first ? p.first > q.first : p.second < q.second;
    });
    const std::size_t simple = count;
    for (const auto& [votes_for, shift] : votes) {
      if (count == max_shifts) break;
      if (std::find(shifts.begin(), shifts.begin() + static_cast<std::ptrdiff_t>(count), shift) ==
          shifts.begin() + static_cast<std::ptrdiff_t>(count)) {
        shifts[count++] = shift;
      }
    }
    if (count > simple) match.matched = line_up<false>(a.bytes, b.bytes, {shifts.data(), count});
  }
  if (runs) {
    match.runs = runs_of(a.bytes);
    match.informative = line_up<true>(a.bytes, b.bytes, {shifts.data(), count});
  }
  return match;
}

// A look at a few bytes at the same distances from either end: copies that differ only in
// some bytes, or in bytes lost or gained in one place, agree on about all of them under one
// alignment or the other; copies of different records on few.
bool may_match(const Print& a, const Print& b) {
  const std::size_t n = std::min(a.bytes.size(), b.bytes.size());
  if (n < screen_below) return true;
  const std::size_t samples = (n + screen_stride - 1) / screen_stride;
  unsigned agree = 0;
  for (std::size_t i = 0; i < samples; ++i) agree += a.starts[i] == b.starts[i];
  for (std::size_t i = 0; i < samples; ++i) agree += a.ends[i] == b.ends[i];
  return 3 * agree >= samples;
}

bool is_match(const Match& o) {
  return o.matched > 0 && o.matched >= std::min(min_matched, o.shorter) &&
         2 * o.matched >= o.shorter;
}

// A match that shows two takes hold one tape.
bool ties(const Match& o) {
  return is_match(o) && o.informative >= min_informative && 2 * o.informative >= o.runs;
}

// What matching two copies is worth: twice the bytes that line up, and one more for copies
// equal byte for byte, so that an equal copy wins over an unequal one as long and equal empty
// records match; 0 for no match.
std::size_t match_score(const Print& a, const Print& b, bool windows) {
  if (same(a.bytes, b.bytes)) return 2 * a.bytes.size() + 1;
  const Match o = compare(a, b, windows);
  return is_match(o) ? 2 * o.matched : 0;
}

// A take's record as the merge sees it.
struct Item : Print {
  bool whole;
  // Runs enough for a match to tie two takes.
  bool telling;
};

std::vector<Item> items_of(const Take& take) {
  std::vector<Item> items;
  items.reserve(take.records.size());
  for (const TakeRecord& r : take.records) {
    items.push_back({Print(r.bytes), accepted_record(r.bytes.size()),
                     runs_of(r.bytes, min_informative) >= min_informative});
  }
  return items;
}

// Keys of windows and the records that hold them, in order of key.
using Keyed = std::vector<std::pair<std::uint64_t, std::size_t>>;

void add(Keyed& keyed, const Grams& grams, std::size_t record) {
  for (const Gram& g : grams) keyed.emplace_back(g.key, record);
}

void seal(Keyed& keyed) {
  std::sort(keyed.begin(), keyed.end());
  keyed.erase(std::unique(keyed.begin(), keyed.end()), keyed.end());
}

// Hands each record of `a` and record of `b` that hold a window alike to `pair`, until it
// returns true; a window common to many records points nowhere.
template <class Pair>
bool shared(const Keyed& a, const Keyed& b, Pair pair) {
  for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a[i].first != b[j].first) {
      ++(a[i].first < b[j].first ? i : j);
      continue;
    }
    std::size_t i_end = i, j_end = j;
    while (i_end < a.size() && a[i_end].first == a[i].first) ++i_end;
    while (j_end < b.size() && b[j_end].first == b[j].first) ++j_end;
    if (i_end - i <= max_holders && j_end - j <= max_holders) {
      for (std::size_t x = i; x < i_end; ++x) {
        for (std::size_t y = j; y < j_end; ++y) {
          if (pair(a[x].second, b[y].second)) return true;
        }
      }
    }
    i = i_end;
    j = j_end;
  }
  return false;
}

// What finding a take's records in another take needs: the hashes of its records, and their
// windows at fixed distances from either end, indexed the first time they are needed. Only
// records with runs enough to tie two takes count.
class Finder {
 public:
  explicit Finder(const std::vector<Item>& items) : items_(items) {
    for (std::size_t r = 0; r < items.size(); ++r) {
      if (items[r].telling) hashes_.emplace_back(items[r].hash, r);
    }
    std::sort(hashes_.begin(), hashes_.end());
  }

  // Whether a record of this take matches one of `other` well enough to show that both hold
  // one tape, the same both ways. Only records that share a key are compared: their whole
  // content, else a window.
  bool matches(const Finder& other) const {
    for (std::size_t i = 0, j = 0; i < hashes_.size() && j < other.hashes_.size();) {
      if (hashes_[i].first != other.hashes_[j].first) {
        ++(hashes_[i].first < other.hashes_[j].first ? i : j);
      } else if (same(items_[hashes_[i].second].bytes,
                      other.items_[other.hashes_[j].second].bytes)) {
        return true;
      } else {
        ++j;
      }
    }
    return shared(keyed(), other.keyed(), [&](std::size_t x, std::size_t y) {
      return ties(compare(items_[x], other.items_[y], true, true));
    });
  }

 private:
  const Keyed& keyed() const {
    if (!keyed_) {
      keyed_.emplace();
      for (const auto& [hash, r] : hashes_) add(*keyed_, keys_of(items_[r].bytes), r);
      seal(*keyed_);
    }
    return *keyed_;
  }

  const std::vector<Item>& items_;
  std::vector<std::pair<std::size_t, std::size_t>> hashes_;
  mutable std::optional<Keyed> keyed_;
};

// A record of the tape as merged so far.
struct Slot {
  // For each take, its records matched here.
  std::vector<std::vector<std::size_t>> copies;
  // On the time axis of the first take merged.
  double time;
};

// One pairing of an alignment: take records matched to slots, or only records of the take (new
// to the tape), or only a slot (a record that the take lost).
struct Pairing {
  std::size_t take_first, take_count;
  std::size_t slot_first, slot_count;
};

// The slots of the tape so far as a take is aligned against them.
struct Column {
  // The distinct copies.
  std::vector<const Print*> copies;
  // The longest copy: the slot's bytes when it is one piece of a longer match.
  const Print* longest = nullptr;
  // No take holds this record in one record of an accepted length.
  bool piece = true;
};

// Bytes of records one after another, with their print.
struct Joined {
  std::vector<std::uint8_t> bytes;
  Print print;
};

// Joins n prints into `out`.
template <class Part>
void join(Joined& out, std::size_t n, Part part) {
  out.bytes.clear();
  for (std::size_t x = 0; x < n; ++x) {
    out.bytes.insert(out.bytes.end(), part(x).bytes.begin(), part(x).bytes.end());
  }
  out.print = Print(out.bytes);
}

class Aligner {
 public:
  // `merged` lists the takes in the slots in the order they were merged: an order of their
  // content, which settles ties between their copies.
  Aligner(const std::vector<std::vector<Item>>& items, const std::vector<std::size_t>& merged,
          const std::vector<Slot>& slots, std::size_t take)
      : items_(items[take]) {
    columns_.reserve(slots.size());
    for (std::size_t j = 0; j < slots.size(); ++j) {
      Column column;
      for (const std::size_t t : merged) {
        const std::vector<std::size_t>& records = slots[j].copies[t];
        if (records.empty()) continue;
        const Print* copy = &items[t][records.front()];
        if (records.size() > 1) {
          Joined& joined = joined_.emplace_back();
          join(joined, records.size(),
               [&](std::size_t x) -> const Print& { return items[t][records[x]]; });
          copy = &joined.print;
        } else if (items[t][records.front()].whole) {
          column.piece = false;
        }
        if (std::none_of(column.copies.begin(), column.copies.end(),
                         [&](const Print* c) { return same(c->bytes, copy->bytes); })) {
          column.copies.push_back(copy);
        }
        if (!column.longest || copy->bytes.size() > column.longest->bytes.size()) {
          column.longest = copy;
        }
      }
      columns_.push_back(std::move(column));
    }
    // An empty record is no piece: it would fit into any match as well as into none.
    take_run_ = runs([&](std::size_t i) { return !items_[i].whole && !items_[i].bytes.empty(); },
                     items_.size());
    slot_run_ = runs(
        [&](std::size_t j) { return columns_[j].piece && !columns_[j].longest->bytes.empty(); },
        columns_.size());
    take_bytes_.resize(items_.size() + 1);
    for (std::size_t i = 0; i < items_.size(); ++i) {
      take_bytes_[i + 1] = take_bytes_[i] + items_[i].bytes.size();
    }
    slot_bytes_.resize(columns_.size() + 1);
    for (std::size_t j = 0; j < columns_.size(); ++j) {
      slot_bytes_[j + 1] = slot_bytes_[j] + columns_[j].longest->bytes.size();
    }
    near_.resize(items_.size());
  }

  std::vector<Pairing> align() {
    std::vector<Pairing> pairings;
    std::size_t i = 0, j = 0;
    for (const auto& [ai, aj] : anchors()) {
      stretch(i, ai, j, aj, pairings);
      pairings.push_back({ai, 1, aj, 1});
      i = ai + 1;
      j = aj + 1;
    }
    stretch(i, items_.size(), j, columns_.size(), pairings);
    return pairings;
  }

 private:
  // Lengths of the runs of records that may be pieces, ending at each record.
  template <class Piece>
  static std::vector<std::size_t> runs(Piece piece, std::size_t n) {
    std::vector<std::size_t> run(n);
    for (std::size_t x = 0; x < n; ++x) run[x] = piece(x) ? (x ? run[x - 1] : 0) + 1 : 0;
    return run;
  }

  // Records of an accepted length that the take and the tape so far each hold once, equal to
  // the byte: the longest chain of them in order of both. No search is needed around these.
  std::vector<std::pair<std::size_t, std::size_t>> anchors() const {
    constexpr std::size_t twice = std::numeric_limits<std::size_t>::max();
    std::unordered_map<std::size_t, std::size_t> slot_of;
    for (std::size_t j = 0; j < columns_.size(); ++j) {
      for (const Print* copy : columns_[j].copies) {
        if (!accepted_record(copy->bytes.size())) continue;
        const auto [it, fresh] = slot_of.emplace(copy->hash, j);
        if (!fresh && it->second != j) it->second = twice;
      }
    }
    std::unordered_map<std::size_t, std::size_t> count;
    for (const Item& item : items_) count[item.hash] += item.whole;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (!items_[i].whole || count[items_[i].hash] != 1) continue;
      const auto it = slot_of.find(items_[i].hash);
      if (it == slot_of.end() || it->second == twice) continue;
      const std::vector<const Print*>& copies = columns_[it->second].copies;
      if (std::any_of(copies.begin(), copies.end(),
                      [&](const Print* c) { return same(c->bytes, items_[i].bytes); })) {
        pairs.emplace_back(i, it->second);
      }
    }
    // The longest chain increasing in both, by patience sorting.
    std::vector<std::size_t> tails, before(pairs.size());
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      const auto at =
          std::lower_bound(tails.begin(), tails.end(), pairs[p].second,
                           [&](std::size_t q, std::size_t j) { return pairs[q].second < j; });
      before[p] = at == tails.begin() ? pairs.size() : *(at - 1);
      if (at == tails.end()) {
        tails.push_back(p);
      } else {
        *at = p;
      }
    }
    std::vector<std::pair<std::size_t, std::size_t>> chain(tails.size());
    for (std::size_t p = tails.empty() ? 0 : tails.back(), n = tails.size(); n > 0; p = before[p]) {
      chain[--n] = pairs[p];
    }
    return chain;
  }

  // Aligns take records [i0, i1) with slots [j0, j1): the pairings whose matches are worth
  // most.
  void stretch(std::size_t i0, std::size_t i1, std::size_t j0, std::size_t j1,
               std::vector<Pairing>& pairings) {
    const std::size_t rows = i1 - i0, cols = j1 - j0;
    if (rows == 0 || cols == 0) {
      for (std::size_t j = j0; j < j1; ++j) pairings.push_back({i0, 0, j, 1});
      for (std::size_t i = i0; i < i1; ++i) pairings.push_back({i, 1, j1, 0});
      return;
    }
    if ((rows + 1) * (cols + 1) > max_cells) {
      const std::size_t im = i0 + rows / 2, jm = j0 + cols / 2;
      stretch(i0, im, j0, jm, pairings);
      stretch(im, i1, jm, j1, pairings);
      return;
    }
    // The slots that share a window with each take record; in a short stretch, every slot.
    every_slot_near_ = rows * cols <= small_stretch;
    if (!every_slot_near_) {
      Keyed mine, theirs;
      for (std::size_t i = i0; i < i1; ++i) add(mine, items_[i].grams(), i);
      for (std::size_t j = j0; j < j1; ++j) {
        for (const Print* copy : columns_[j].copies) add(theirs, copy->grams(), j);
      }
      seal(mine);
      seal(theirs);
      shared(mine, theirs, [&](std::size_t i, std::size_t j) {
        near_[i].push_back(j);
        return false;
      });
      for (std::size_t i = i0; i < i1; ++i) {
        std::sort(near_[i].begin(), near_[i].end());
        near_[i].erase(std::unique(near_[i].begin(), near_[i].end()), near_[i].end());
      }
    }
    const std::size_t width = cols + 1;
    // The most the matches are worth up to each cell, and the step into it: 0 none, 1 a new take
    // record, 2 a lost slot, else 3 + the take records and slots of a match, less one each.
    std::vector<std::uint64_t> best((rows + 1) * width, 0);
    std::vector<std::uint8_t> from((rows + 1) * width, 0);
    for (std::size_t r = 0; r <= rows; ++r) {
      for (std::size_t c = 0; c <= cols; ++c) {
        const std::size_t cell = r * width + c;
        if (r > 0) {
          best[cell] = best[cell - width];
          from[cell] = 1;
        }
        if (c > 0 && (r == 0 || best[cell - 1] > best[cell])) {
          best[cell] = best[cell - 1];
          from[cell] = 2;
        }
        if (r == 0 || c == 0) continue;
        const std::size_t i = i0 + r - 1, j = j0 + c - 1;
        const std::size_t max_k = std::min({max_pieces, r, std::max<std::size_t>(take_run_[i], 1)});
        const std::size_t max_l = std::min({max_pieces, c, std::max<std::size_t>(slot_run_[j], 1)});
        // A longer match ends only where the last records match: the last piece of a record
        // matches it, and junk that matches nothing costs one look. Longer matches win ties: a
        // piece next to another is better held by the same record.
        const std::uint64_t last = score(i, 1, j, 1);
        if (last == 0) continue;
        for (std::size_t k = 1; k <= max_k; ++k) {
          for (std::size_t l = 1; l <= max_l; ++l) {
            // A record split in different places by two takes is seldom in more pieces.
            if (k > 1 && l > 1 && k + l > max_pieces_both) continue;
            const std::uint64_t before = best[(r - k) * width + (c - l)];
            // No match is worth more than an equal copy of the shorter side.
            const std::size_t a = take_bytes_[i + 1] - take_bytes_[i + 1 - k];
            const std::size_t b = slot_bytes_[j + 1] - slot_bytes_[j + 1 - l];
            if (before + 2 * std::min(a, b) + 1 < best[cell]) continue;
            const std::uint64_t worth = k == 1 && l == 1 ? last : score(i + 1 - k, k, j + 1 - l, l);
            if (worth == 0) continue;
            const std::uint64_t total = before + worth;
            if (total >= best[cell]) {
              best[cell] = total;
              from[cell] = static_cast<std::uint8_t>(3 + (k - 1) * max_pieces + (l - 1));
            }
          }
        }
      }
    }
    const std::size_t first = pairings.size();
    for (std::size_t r = rows, c = cols; r > 0 || c > 0;) {
      const std::uint8_t f = from[r * width + c];
      if (f == 1) {
        --r;
        pairings.push_back({i0 + r, 1, j0 + c, 0});
      } else if (f == 2) {
        --c;
        pairings.push_back({i0 + r, 0, j0 + c, 1});
      } else {
        const std::size_t k = (f - 3u) / max_pieces + 1, l = (f - 3u) % max_pieces + 1;
        r -= k;
        c -= l;
        pairings.push_back({i0 + r, k, j0 + c, l});
      }
    }
    std::reverse(pairings.begin() + static_cast<std::ptrdiff_t>(first), pairings.end());
  }

  // Whether a window of take records [i, i + k) lies in slots [j, j + l).
  bool near(std::size_t i, std::size_t k, std::size_t j, std::size_t l) const {
    if (every_slot_near_) return true;
    for (std::size_t x = i; x < i + k; ++x) {
      const auto at = std::lower_bound(near_[x].begin(), near_[x].end(), j);
      if (at != near_[x].end() && *at < j + l) return true;
    }
    return false;
  }

  // What matching take records [i, i + k) with slots [j, j + l) is worth, 0 for no match.
  std::uint64_t score(std::size_t i, std::size_t k, std::size_t j, std::size_t l) {
    const std::size_t a = take_bytes_[i + k] - take_bytes_[i];
    const std::size_t b = slot_bytes_[j + l] - slot_bytes_[j];
    // Pieces hold no more than their record and the noise at each cut; where both sides are
    // pieces, of a record that two takes split in different places, neither holds it whole.
    if (k > 1 && l == 1 && a > b + slack_per_cut * (k - 1)) return 0;
    if (k == 1 && l > 1 && b > a + slack_per_cut * (l - 1)) return 0;
    if (k > 1 && l > 1 && std::max(a, b) > 2 * std::min(a, b)) return 0;
    const bool shared = near(i, k, j, l);
    const Print* mine = &items_[i];
    if (k > 1) {
      join(join_take_, k, [&](std::size_t x) -> const Print& { return items_[i + x]; });
      mine = &join_take_.print;
    }
    if (l == 1) {
      std::size_t top = 0;
      for (const Print* copy : columns_[j].copies) {
        if (shared || may_match(*mine, *copy)) {
          top = std::max(top, match_score(*mine, *copy, shared));
        }
      }
      return top;
    }
    join(join_slots_, l, [&](std::size_t y) -> const Print& { return *columns_[j + y].longest; });
    if (!shared && !may_match(*mine, join_slots_.print)) return 0;
    return match_score(*mine, join_slots_.print, shared);
  }

  const std::vector<Item>& items_;
  std::vector<Column> columns_;
  // Copies of more than one record; the columns point into them.
  std::deque<Joined> joined_;
  // For each take record in the stretch being aligned, the slots that share a window with it.
  std::vector<std::vector<std::size_t>> near_;
  bool every_slot_near_ = false;
  std::vector<std::size_t> take_run_, slot_run_;
  // Bytes of the take records before each, and of the slots' longest copies.
  std::vector<std::size_t> take_bytes_, slot_bytes_;
  Joined join_take_, join_slots_;
};

// The slots with the take's records added as `pairings` say. Records new to the tape go among the
// slots that the take lost where their times put them, on the first take's time axis as the
// matches around them map it.
std::vector<Slot> apply(std::vector<Slot> slots, const std::vector<Pairing>& pairings,
                        const Take& take, std::size_t t, std::size_t takes) {
  std::vector<Slot> next;
  next.reserve(slots.size() + take.records.size());
  std::vector<std::size_t> lost, fresh;
  bool have_before = false;
  double take_before = 0, tape_before = 0;
  const auto flush = [&](const double* take_after, const double* tape_after) {
    const auto mapped = [&](double x) {
      if (have_before && take_after && *take_after > take_before) {
        return tape_before +
               (x - take_before) * (*tape_after - tape_before) / (*take_after - take_before);
      }
      if (have_before) return tape_before + (x - take_before);
      if (take_after) return *tape_after - (*take_after - x);
      return x;
    };
    std::size_t a = 0, b = 0;
    while (a < lost.size() || b < fresh.size()) {
      const double time = b < fresh.size() ? mapped(take.records[fresh[b]].start) : 0;
      if (a < lost.size() && (b == fresh.size() || !(slots[lost[a]].time > time))) {
        next.push_back(std::move(slots[lost[a++]]));
      } else {
        Slot slot{std::vector<std::vector<std::size_t>>(takes), time};
        slot.copies[t].push_back(fresh[b++]);
        next.push_back(std::move(slot));
      }
    }
    lost.clear();
    fresh.clear();
  };
  for (const Pairing& pair : pairings) {
    if (pair.take_count == 0) {
      lost.push_back(pair.slot_first);
    } else if (pair.slot_count == 0) {
      fresh.push_back(pair.take_first);
    } else {
      const double take_time = take.records[pair.take_first].start;
      Slot merged = std::move(slots[pair.slot_first]);
      flush(&take_time, &merged.time);
      for (std::size_t s = pair.slot_first + 1; s < pair.slot_first + pair.slot_count; ++s) {
        for (std::size_t u = 0; u < takes; ++u) {
          merged.copies[u].insert(merged.copies[u].end(), slots[s].copies[u].begin(),
                                  slots[s].copies[u].end());
        }
      }
      for (std::size_t r = pair.take_first; r < pair.take_first + pair.take_count; ++r) {
        merged.copies[t].push_back(r);
      }
      have_before = true;
      take_before = take_time;
      tape_before = merged.time;
      next.push_back(std::move(merged));
    }
  }
  flush(nullptr, nullptr);
  return next;
}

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

// Takes that may stand first: more records of accepted length, then more bytes in them, then
// more bytes, then more records, and among takes alike in all that, what they hold decides
// (their times too), so that the order the takes are given in does not.
struct Rank {
  std::size_t whole = 0, whole_bytes = 0, bytes = 0, records = 0, content = 0;

  Rank(const Take& take, const std::vector<Item>& items) : records(items.size()) {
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
  bool operator<(const Rank& o) const {
    return std::tie(o.whole, o.whole_bytes, o.bytes, o.records, content) <
           std::tie(whole, whole_bytes, bytes, records, o.content);
  }
};

}  // namespace

std::string_view to_string(Verdict verdict) {
  switch (verdict) {
    case Verdict::verified:
      return "verified";
    case Verdict::majority:
      return "majority";
    case Verdict::accepted:
      return "accepted";
    case Verdict::uncertain:
      return "uncertain";
    case Verdict::conflict:
      return "conflict";
    case Verdict::rejected:
      return "rejected";
  }
  return "";
}

Merge merge_takes(const std::vector<Take>& takes) {
  const std::size_t n = takes.size();
  std::vector<std::vector<Item>> items;
  items.reserve(n);
  for (const Take& take : takes) items.push_back(items_of(take));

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
      return std::equal(
          takes[u].records.begin(), takes[u].records.end(), takes[pick].records.begin(),
          takes[pick].records.end(), [](const TakeRecord& a, const TakeRecord& b) {
            return a.start == b.start && a.uncertain == b.uncertain && a.bytes == b.bytes;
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
      const std::vector<Pairing> pairings = Aligner(items, merged, slots, pick).align();
      slots = apply(std::move(slots), pairings, takes[pick], pick, n);
    }
    merged.push_back(pick);
  }

  merge.records.reserve(slots.size());
  for (Slot& slot : slots) merge.records.push_back(decide(takes, std::move(slot)));
  return merge;
}

}  // namespace ferrite
