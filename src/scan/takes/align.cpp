#include "scan/takes/align.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <unordered_map>
#include <utility>

#include "ferrite/gap.hpp"

namespace ferrite::merging {

namespace {

// Records on either side of one match: the pieces of a record that dropouts split; on both
// sides together, where two takes split it.
constexpr std::size_t max_pieces = 6;
constexpr std::size_t max_pieces_both = 5;
// Pieces hold no more bytes than the whole record, and at most this much noise decoded around
// each dropout between them.
constexpr std::size_t slack_per_cut = 16;
// Pairs of records in a stretch between anchors short enough to compare every pair, their
// windows sampled only where their ends do not line up.
constexpr std::size_t small_stretch = 16;
// Cells of one alignment table; a longer stretch between anchors is cut in two.
constexpr std::size_t max_cells = std::size_t{1} << 20;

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

}  // namespace

std::vector<Slot> align(std::vector<Slot> slots, const std::vector<std::vector<Item>>& items,
                        const std::vector<std::size_t>& merged, const Take& take, std::size_t t) {
  const std::vector<Pairing> pairings = Aligner(items, merged, slots, t).align();
  return apply(std::move(slots), pairings, take, t, items.size());
}

}  // namespace ferrite::merging
