#include "scan/sweep/damage.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "scan/parallel.hpp"

namespace ferrite {

namespace {

// The swing is measured over windows longer than the longest run inside a record (a start cell
// and eight 0 data cells, then up to two idle 0-cells: eleven cells, some 202 samples), so that
// every window of a sound record holds both levels. A window is made of hops, which are looked
// at once each.
constexpr std::size_t swing_hop = 64, hops_in_window = 4;
constexpr std::size_t swing_window = swing_hop * hops_in_window;
// A window whose swing is under this share of the record's own has dropped out. A window's
// levels are its second lowest and second highest samples: a click moves neither.
constexpr double dropout_share = 0.3;
// Digital silence is too short to empty a whole swing window: it is a stretch this long, in
// samples (1.5 ms), within flat_tolerance of one value in the middle half of the swing, where
// the tape signal only ever passes through.
constexpr std::size_t flat_run = 66;
constexpr int flat_tolerance = 2;
// Every flat run holds a whole block this long (flat_run is at least two of them less one).
constexpr std::size_t flat_block = 32;
static_assert(flat_run >= 2 * flat_block - 1);
// Turns of the signal (a step one way and at once one the other, each at least an eighth of the
// swing) per noise window of two hops: cells make none, clicks one each, full-scale noise some
// twelve.
constexpr std::size_t noise_hop = 16;
constexpr int least_noise_turns = 6;
// A window is noise when it turns this many times as often as the record's windows do, and
// this many more: a record noisy all along stands out nowhere.
constexpr int noise_turn_ratio = 3, noise_turn_margin = 3;
// A burst lasts this many noise windows in a row at least (64 samples, 1.5 ms): a codec leaves
// a window of ringing now and then.
constexpr std::size_t least_noise_windows = 3;
// A click lies at least half the swing off the mean of its neighbours, which lie within a
// quarter of it of each other (and so are not the two sides of an edge).
constexpr double click_share = 0.5, click_neighbours_share = 0.25;
// And this many times as far off as the record's samples lie from their neighbours' mean, in
// the median (of every click_sampling-th sample): in a record full of hiss single samples stand
// out all the time.
constexpr int click_noise_ratio = 8;
constexpr std::size_t click_sampling = 8;

template <class T>
T median(std::vector<T> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Appends [start, end) to `found`, joined to the last stretch of its kind where they meet.
void add(std::vector<Damage>& found, DamageKind kind, std::uint64_t start, std::uint64_t end) {
  if (!found.empty() && found.back().kind == kind && found.back().end >= start) {
    found.back().end = std::max(found.back().end, end);
  } else {
    found.push_back({kind, start, end});
  }
}

struct Levels {
  int low, high;
  int swing() const { return high - low; }
};

// The two lowest and the two highest samples of each hop; a value held twice is both.
struct HopLevels {
  std::uint8_t lowest, second_lowest, highest, second_highest;
};

std::vector<HopLevels> hop_levels(std::span<const std::uint8_t> record) {
  std::vector<HopLevels> hops(record.size() / swing_hop);
  for (std::size_t h = 0; h < hops.size(); ++h) {
    const auto hop = record.subspan(h * swing_hop, swing_hop);
    // Passes over the hop without a branch, which the compiler turns into vector code.
    std::uint8_t lowest = 255, highest = 0;
    for (const std::uint8_t s : hop) lowest = std::min(lowest, s), highest = std::max(highest, s);
    std::uint8_t second_lowest = 255, second_highest = 0;
    int lowest_held = 0, highest_held = 0;
    for (const std::uint8_t s : hop) {
      lowest_held += s == lowest;
      highest_held += s == highest;
      second_lowest = std::min(second_lowest, s == lowest ? std::uint8_t{255} : s);
      second_highest = std::max(second_highest, s == highest ? std::uint8_t{0} : s);
    }
    hops[h] = {lowest, lowest_held > 1 ? lowest : second_lowest, highest,
               highest_held > 1 ? highest : second_highest};
  }
  return hops;
}

// The levels of the window of hops_in_window hops from `first`.
Levels window_levels(const std::vector<HopLevels>& hops, std::size_t first) {
  std::array<std::uint8_t, 2 * hops_in_window> lows, highs;
  for (std::size_t k = 0; k < hops_in_window; ++k) {
    const HopLevels& h = hops[first + k];
    lows[2 * k] = h.lowest, lows[2 * k + 1] = h.second_lowest;
    highs[2 * k] = h.highest, highs[2 * k + 1] = h.second_highest;
  }
  std::ranges::nth_element(lows, lows.begin() + 1);
  std::ranges::nth_element(highs, highs.begin() + 1, std::greater{});
  return {lows[1], highs[1]};
}

// Windows whose swing fell far below the record's own (the median of its windows' levels), and
// flat runs in the middle half of the swing, where the tape signal only ever passes through: a
// run is looked for only from a sample there. Also the record's own levels.
std::vector<Damage> dropouts_in(std::span<const std::uint8_t> record, Levels& own) {
  const std::vector<HopLevels> hops = hop_levels(record);
  std::vector<Levels> windows;
  std::vector<int> lows, highs;
  for (std::size_t h = 0; h + hops_in_window <= hops.size(); ++h) {
    windows.push_back(window_levels(hops, h));
    lows.push_back(windows.back().low);
    highs.push_back(windows.back().high);
  }
  std::vector<Damage> found;
  if (windows.empty()) return found;
  own = {median(lows), median(highs)};
  const int swing = own.swing();
  if (swing <= 4 * flat_tolerance) return found;
  for (std::size_t h = 0; h < windows.size(); ++h) {
    if (windows[h].swing() < dropout_share * swing) {
      add(found, DamageKind::dropout, h * swing_hop, h * swing_hop + swing_window);
    }
  }

  // Every flat run holds a whole block of flat_block samples: runs are grown from such blocks.
  const int middle_low = own.low + (swing + 3) / 4, middle_high = own.high - (swing + 3) / 4;
  std::vector<Damage> flat;
  std::size_t grown_to = 0;
  for (std::size_t b = 0; b + flat_block <= record.size(); b += flat_block) {
    const auto block = record.subspan(b, flat_block);
    std::uint8_t lowest = 255, highest = 0;
    for (const std::uint8_t s : block) lowest = std::min(lowest, s), highest = std::max(highest, s);
    if (b < grown_to || highest - lowest > 2 * flat_tolerance || lowest < middle_low ||
        highest > middle_high) {
      continue;
    }
    int low = lowest, high = highest;
    const auto fits = [&](std::uint8_t s) {
      return std::max(high, int{s}) - std::min(low, int{s}) <= 2 * flat_tolerance;
    };
    std::size_t i = b, j = b + flat_block;
    for (; i > 0 && fits(record[i - 1]); --i)
      low = std::min(low, int{record[i - 1]}), high = std::max(high, int{record[i - 1]});
    for (; j < record.size() && fits(record[j]); ++j)
      low = std::min(low, int{record[j]}), high = std::max(high, int{record[j]});
    grown_to = j;
    if (j - i >= flat_run && low >= middle_low && high <= middle_high) {
      add(flat, DamageKind::dropout, i, j);
    }
  }
  found.insert(found.end(), flat.begin(), flat.end());
  std::ranges::sort(found, {}, &Damage::start);
  std::vector<Damage> joined;
  for (const Damage& d : found) add(joined, d.kind, d.start, d.end);
  return joined;
}

// Windows of two hops that turn far more often than the record's own, for three in a row.
std::vector<Damage> noise_in(std::span<const std::uint8_t> record, int swing) {
  const int step = swing / 8;
  const std::size_t hops = record.size() / noise_hop;
  std::vector<int> turns(hops);
  for (std::size_t h = 0; h < hops; ++h) {
    int n = 0;
    for (std::size_t i = std::max<std::size_t>(2, h * noise_hop); i < (h + 1) * noise_hop; ++i) {
      const int a = record[i - 1] - record[i - 2], b = record[i] - record[i - 1];
      n += ((a >= step) & (b <= -step)) | ((a <= -step) & (b >= step));
    }
    turns[h] = n;
  }
  std::vector<int> windows;
  for (std::size_t h = 0; h + 1 < hops; ++h) windows.push_back(turns[h] + turns[h + 1]);
  std::vector<Damage> found;
  if (windows.empty()) return found;
  const int limit =
      std::max(least_noise_turns, noise_turn_ratio * median(windows) + noise_turn_margin);
  std::size_t in_row = 0;
  for (std::size_t w = 0; w < windows.size(); ++w) {
    in_row = windows[w] >= limit ? in_row + 1 : 0;
    if (in_row >= least_noise_windows) {
      add(found, DamageKind::noise, (w + 1 - in_row) * noise_hop, (w + 2) * noise_hop);
    }
  }
  return found;
}

// Single samples far off both neighbours, which lie close together; none beside a stretch of
// `covered` (in order), whose samples are damaged already.
std::vector<Damage> clicks_in(std::span<const std::uint8_t> record, int swing,
                              const std::vector<Damage>& covered) {
  const auto neighbours = static_cast<int>(click_neighbours_share * swing);
  // Twice how far a sample lies off its neighbours' mean, where they lie close together.
  const auto off_at = [&](std::size_t i) {
    const int before = record[i - 1], after = record[i + 1];
    return std::abs(before - after) < neighbours ? std::abs(2 * record[i] - before - after) : -1;
  };
  std::array<std::size_t, 2 * 255 + 1> offs{};
  std::size_t counted = 0;
  for (std::size_t i = 1; i + 1 < record.size(); i += click_sampling) {
    if (const int off = off_at(i); off >= 0) {
      ++offs[static_cast<std::size_t>(off)];
      ++counted;
    }
  }
  int usual = 0;
  for (std::size_t seen = 0; seen + offs[static_cast<std::size_t>(usual)] <= counted / 2; ++usual) {
    seen += offs[static_cast<std::size_t>(usual)];
  }
  const int click_off =
      std::max(static_cast<int>(2 * click_share * swing), click_noise_ratio * usual);
  std::vector<Damage> found;
  std::size_t next = 0;
  // Clicks are rare: a block of samples is looked at one by one only where it holds one.
  constexpr std::size_t block = 32;
  for (std::size_t from = 1; from + 1 < record.size(); from += block) {
    const std::size_t to = std::min(from + block, record.size() - 1);
    bool any = false;
    for (std::size_t i = from; i < to; ++i) any |= off_at(i) > click_off;
    if (!any) continue;
    for (std::size_t i = from; i < to; ++i) {
      if (off_at(i) <= click_off) continue;
      while (next < covered.size() && covered[next].end + 1 < i) ++next;
      if (next < covered.size() && covered[next].start <= i + 1) continue;
      add(found, DamageKind::click, i, i + 1);
    }
  }
  return found;
}

void find_in_record(std::span<const std::uint8_t> record, std::uint64_t offset,
                    std::vector<Damage>& out) {
  Levels own{0, 0};
  const std::vector<Damage> dropouts = dropouts_in(record, own);
  // Too short for a window, or a record without a signal to measure anything against.
  if (own.swing() <= 4 * flat_tolerance) return;
  const std::vector<Damage> noise = noise_in(record, own.swing());
  std::vector<Damage> covered = dropouts;
  covered.insert(covered.end(), noise.begin(), noise.end());
  std::ranges::sort(covered, {}, &Damage::start);
  const std::vector<Damage> clicks = clicks_in(record, own.swing(), covered);
  for (const auto* kind : {&dropouts, &noise, &clicks}) {
    for (const Damage& d : *kind) out.push_back({d.kind, offset + d.start, offset + d.end});
  }
}

}  // namespace

std::vector<RecordDamage> find_damage(std::span<const std::uint8_t> samples,
                                      std::span<const Span> records, int low, int high,
                                      std::size_t cores) {
  std::vector<RecordDamage> found(records.size());
  const std::size_t workers = workers_for(cores);
  in_parallel(records.size(), workers, [&](std::size_t, std::size_t i) {
    const Span& r = records[i];
    const std::uint64_t end = std::min<std::uint64_t>(r.end, samples.size());
    if (r.start < end)
      find_in_record(samples.subspan(r.start, end - r.start), r.start, found[i].shown);
    found[i].faults = find_signal_faults(samples, r.start, r.end, low, high);
  });
  return found;
}

std::vector<Damage> shown_damage(std::span<const RecordDamage> records) {
  std::vector<Damage> shown;
  for (const RecordDamage& r : records) shown.insert(shown.end(), r.shown.begin(), r.shown.end());
  std::ranges::stable_sort(shown, {}, &Damage::start);
  return shown;
}

const char* damage_name(DamageKind kind) {
  switch (kind) {
    case DamageKind::dropout:
      return "dropout";
    case DamageKind::noise:
      return "noise";
    case DamageKind::click:
      break;
  }
  return "click";
}

}  // namespace ferrite
