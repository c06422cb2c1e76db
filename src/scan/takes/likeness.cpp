#include "scan/takes/likeness.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <string_view>

#include "ferrite/gap.hpp"

namespace ferrite::merging {

namespace {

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
// Shifts between two copies considered at once, and the bytes a change of shift has to explain
// before it pays.
constexpr std::size_t max_shifts = 8;
constexpr std::ptrdiff_t shift_cost = 8;
// A match explains at least this many bytes, or all of a shorter record, and at least half of
// the shorter side.
constexpr std::size_t min_matched = 4;
// Bytes that begin a run in the shorter record and agree, for a match to tie two takes to one
// tape: a run of zeros or spaces proves nothing.
constexpr std::size_t min_informative = 32;

// A hash of bytes to look them up by (std::hash, several bytes at a time): it differs between
// standard libraries, so it only ever tells which bytes may be equal.
std::size_t lookup_hash(View bytes) {
  return std::hash<std::string_view>{}({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// Runs of equal bytes, counted up to `enough`.
std::size_t runs_of(View bytes, std::size_t enough = std::numeric_limits<std::size_t>::max()) {
  std::size_t runs = 0;
  for (std::size_t i = 0; i < bytes.size() && runs < enough; ++i) {
    runs += i == 0 || bytes[i] != bytes[i - 1];
  }
  return runs;
}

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
      keys.push_back({lookup_hash(window) * 0x100000001b3u + 2 * at + end, at});
    }
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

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
    join_on_key(
        a.grams(), b.grams(), [](const Gram& g) { return g.key; },
        [&](std::span<const Gram> in_a, std::span<const Gram> in_b) {
          if (in_a.size() == 1 && in_b.size() == 1) {
            found.push_back(static_cast<std::ptrdiff_t>(in_b[0].at) -
                            static_cast<std::ptrdiff_t>(in_a[0].at));
          }
          return false;
        });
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

bool is_match(const Match& o) {
  return o.matched > 0 && o.matched >= std::min(min_matched, o.shorter) &&
         2 * o.matched >= o.shorter;
}

// A match that shows two takes hold one tape.
bool ties(const Match& o) {
  return is_match(o) && o.informative >= min_informative && 2 * o.informative >= o.runs;
}

}  // namespace

Print::Print(View bytes) : bytes(bytes), hash(lookup_hash(bytes)) {
  const std::size_t samples = (bytes.size() + screen_stride - 1) / screen_stride;
  starts.resize(samples);
  ends.resize(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    starts[i] = bytes[i * screen_stride];
    ends[i] = bytes[bytes.size() - 1 - i * screen_stride];
  }
}

const Grams& Print::grams() const {
  if (!grams_) grams_ = grams_of(bytes);
  return *grams_;
}

bool may_match(const Print& a, const Print& b) {
  const std::size_t n = std::min(a.bytes.size(), b.bytes.size());
  if (n < screen_below) return true;
  const std::size_t samples = (n + screen_stride - 1) / screen_stride;
  unsigned agree = 0;
  for (std::size_t i = 0; i < samples; ++i) agree += a.starts[i] == b.starts[i];
  for (std::size_t i = 0; i < samples; ++i) agree += a.ends[i] == b.ends[i];
  return 3 * agree >= samples;
}

std::size_t match_score(const Print& a, const Print& b, bool windows) {
  if (same(a.bytes, b.bytes)) return 2 * a.bytes.size() + 1;
  const Match o = compare(a, b, windows);
  return is_match(o) ? 2 * o.matched : 0;
}

std::vector<Item> items_of(const Take& take) {
  std::vector<Item> items;
  items.reserve(take.records.size());
  for (const TakeRecord& r : take.records) {
    items.push_back({Print(r.bytes), accepted_record(r.bytes.size()),
                     runs_of(r.bytes, min_informative) >= min_informative});
  }
  return items;
}

void add(Keyed& keyed, const Grams& grams, std::size_t record) {
  for (const Gram& g : grams) keyed.emplace_back(g.key, record);
}

void seal(Keyed& keyed) {
  std::sort(keyed.begin(), keyed.end());
  keyed.erase(std::unique(keyed.begin(), keyed.end()), keyed.end());
}

Finder::Finder(const std::vector<Item>& items) : items_(items) {
  for (std::size_t r = 0; r < items.size(); ++r) {
    if (items[r].telling) hashes_.emplace_back(items[r].hash, r);
  }
  std::sort(hashes_.begin(), hashes_.end());
}

bool Finder::matches(const Finder& other) const {
  using Entry = std::pair<std::size_t, std::size_t>;
  const bool equal = join_on_key(
      hashes_, other.hashes_, [](const Entry& e) { return e.first; },
      [&](std::span<const Entry> here, std::span<const Entry> there) {
        for (const Entry& x : here) {
          for (const Entry& y : there) {
            if (same(items_[x.second].bytes, other.items_[y.second].bytes)) return true;
          }
        }
        return false;
      });
  return equal || shared(keyed(), other.keyed(), [&](std::size_t x, std::size_t y) {
           return ties(compare(items_[x], other.items_[y], true, true));
         });
}

const Keyed& Finder::keyed() const {
  if (!keyed_) {
    keyed_.emplace();
    for (const auto& [hash, r] : hashes_) add(*keyed_, keys_of(items_[r].bytes), r);
    seal(*keyed_);
  }
  return *keyed_;
}

}  // namespace ferrite::merging
