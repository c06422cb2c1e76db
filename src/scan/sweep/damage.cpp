#include "scan/sweep/damage.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

namespace ferrite {

namespace {

// The swing is measured over windows longer than the longest run inside a record (a start cell
// and eight 0 data cells, then up to two idle 0-cells: eleven cells, some 202 samples), so that
// every window of a sound record holds both levels.
constexpr std::size_t swing_window = 256, swing_hop = 64;
// The samples this far in from either end of a window give its levels: a click or two move
// neither.
constexpr std::size_t swing_trim = 3;
// A window whose swing is under this share of the record's own has dropped out.
constexpr double dropout_share = 0.3;
// Digital silence is too short to empty a whole swing window: it is a stretch this long, in
// samples (1.5 ms), within flat_tolerance of one value in the middle half of the swing, where
// the tape signal only ever passes through.
constexpr std::size_t flat_run = 66;
constexpr int flat_tolerance = 2;
// Turns of the signal (a step one way, then one the other, each at least an eighth of the
// swing) per noise window: cells make one at most, clicks one each, full-scale noise some
// twenty.
constexpr std::size_t noise_window = 32, noise_hop = 16;
constexpr int least_noise_turns = 6;
// A window is noise when it turns this many times as often as the record's windows do, and
// this many more: a record noisy all along stands out nowhere.
constexpr int noise_turn_ratio = 3, noise_turn_margin = 3;
// A burst lasts this many noise windows in a row at least (64 samples, 1.5 ms):
// a codec leaves a window of ringing now and then.
constexpr std::size_t least_noise_windows = 3;
// A click lies at least half the swing off the mean of its neighbours, which lie within a
// quarter of it of each other (and so are not the two sides of an edge).
constexpr double click_share = 0.5, click_neighbours_share = 0.25;
// And this many times as far off as the record's samples lie from their neighbours' mean, in
// the median: in a record full of hiss single samples stand out all the time.
constexpr int click_noise_ratio = 8;

template <class T>
T median(std::vector<T> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The levels of one window: its samples swing_trim in from either end.
struct Levels {
  int low, high;
  int swing() const { return high - low; }
};

Levels levels_of(std::span<const std::uint8_t> window) {
  std::vector<std::uint8_t> sorted(window.begin(), window.end());
  const std::size_t trim = std::min(swing_trim, (sorted.size() - 1) / 2);
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(trim),
                   sorted.end());
  const int low = sorted[trim];
  const auto top = sorted.end() - 1 - static_cast<std::ptrdiff_t>(trim);
  std::nth_element(sorted.begin(), top, sorted.end());
  return {low, *top};
}

// Appends [start, end) to `found`, joined to the last stretch of its kind where they meet.
void add(std::vector<Damage>& found, DamageKind kind, std::uint64_t start, std::uint64_t end) {
  if (!found.empty() && found.back().kind == kind && found.back().end >= start) {
    found.back().end = std::max(found.back().end, end);
  } else {
    found.push_back({kind, start, end});
  }
}

// The start of every window of `length` every `hop` samples across [0, size), the last ending
// at size; none when the record is shorter than a window.
std::vector<std::size_t> windows(std::size_t size, std::size_t length, std::size_t hop) {
  std::vector<std::size_t> starts;
  if (size < length) return starts;
  for (std::size_t at = 0; at + length <= size; at += hop) starts.push_back(at);
  if (starts.back() + length < size) starts.push_back(size - length);
  return starts;
}

int turns_in(std::span<const std::uint8_t> window, int step) {
  int turns = 0, last = 0;
  for (std::size_t i = 1; i < window.size(); ++i) {
    const int d = window[i] - window[i - 1];
    if (std::abs(d) < step) continue;
    if (last != 0 && (d > 0) != (last > 0)) ++turns;
    last = d;
  }
  return turns;
}

void find_in_record(std::span<const std::uint8_t> record, std::uint64_t offset,
                    std::vector<Damage>& out) {
  const std::vector<std::size_t> swings = windows(record.size(), swing_window, swing_hop);
  if (swings.empty()) return;
  std::vector<Levels> levels;
  std::vector<int> lows, highs;
  for (const std::size_t at : swings) {
    levels.push_back(levels_of(record.subspan(at, swing_window)));
    lows.push_back(levels.back().low);
    highs.push_back(levels.back().high);
  }
  const Levels own{median(lows), median(highs)};
  const int swing = own.swing();
  if (swing <= 4 * flat_tolerance) return;

  std::vector<Damage> found;
  for (std::size_t w = 0; w < swings.size(); ++w) {
    if (levels[w].swing() < dropout_share * swing) {
      add(found, DamageKind::dropout, swings[w], swings[w] + swing_window);
    }
  }
  // Silence: flat runs in the middle half of the swing.
  for (std::size_t i = 0; i < record.size();) {
    std::size_t j = i + 1;
    int low = record[i], high = record[i];
    while (j < record.size() &&
           std::max(high, int{record[j]}) - std::min(low, int{record[j]}) <= 2 * flat_tolerance) {
      low = std::min(low, int{record[j]});
      high = std::max(high, int{record[j]});
      ++j;
    }
    const bool middle = 4 * (low - own.low) >= swing && 4 * (own.high - high) >= swing;
    if (j - i >= flat_run && middle) add(found, DamageKind::dropout, i, j);
    i = j;
  }
  std::ranges::sort(found, {}, &Damage::start);
  std::vector<Damage> dropouts;
  for (const Damage& d : found) add(dropouts, d.kind, d.start, d.end);

  const int step = swing / 8;
  const std::vector<std::size_t> noise_windows = windows(record.size(), noise_window, noise_hop);
  std::vector<int> turns;
  for (const std::size_t at : noise_windows)
    turns.push_back(turns_in(record.subspan(at, noise_window), step));
  std::vector<Damage> noise;
  if (!turns.empty()) {
    const int limit =
        std::max(least_noise_turns, noise_turn_ratio * median(turns) + noise_turn_margin);
    std::size_t in_row = 0;
    for (std::size_t w = 0; w < noise_windows.size(); ++w) {
      in_row = turns[w] >= limit ? in_row + 1 : 0;
      if (in_row >= least_noise_windows) {
        add(noise, DamageKind::noise, noise_windows[w + 1 - in_row],
            noise_windows[w] + noise_window);
      }
    }
  }

  // Twice how far each sample lies off its neighbours' mean, where they lie close together.
  const auto off_at = [&](std::size_t i) -> std::optional<int> {
    const int before = record[i - 1], after = record[i + 1];
    if (std::abs(before - after) >= click_neighbours_share * swing) return std::nullopt;
    return std::abs(2 * record[i] - before - after);
  };
  std::array<std::size_t, 2 * 255 + 1> offs{};
  std::size_t counted = 0;
  for (std::size_t i = 1; i + 1 < record.size(); ++i) {
    if (const auto off = off_at(i)) {
      ++offs[static_cast<std::size_t>(*off)];
      ++counted;
    }
  }
  int usual = 0;
  for (std::size_t seen = 0; seen + offs[static_cast<std::size_t>(usual)] <= counted / 2; ++usual) {
    seen += offs[static_cast<std::size_t>(usual)];
  }
  const double click_off =
      std::max(2 * click_share * swing, static_cast<double>(click_noise_ratio * usual));
  // A sample beside a dropout or inside noise is no click of its own.
  std::vector<Damage> covered = dropouts;
  covered.insert(covered.end(), noise.begin(), noise.end());
  std::ranges::sort(covered, {}, &Damage::start);
  std::vector<Damage> clicks;
  std::size_t next = 0;
  for (std::size_t i = 1; i + 1 < record.size(); ++i) {
    while (next < covered.size() && covered[next].end + 1 < i) ++next;
    if (next < covered.size() && covered[next].start <= i + 1) continue;
    if (const auto off = off_at(i); off && *off > click_off) {
      add(clicks, DamageKind::click, i, i + 1);
    }
  }

  for (const auto* kind : {&dropouts, &noise, &clicks}) {
    for (const Damage& d : *kind) out.push_back({d.kind, offset + d.start, offset + d.end});
  }
}

}  // namespace

std::vector<Damage> find_damage(std::span<const std::uint8_t> samples,
                                std::span<const Span> records) {
  std::vector<Damage> found;
  for (const Span& r : records) {
    const std::uint64_t end = std::min<std::uint64_t>(r.end, samples.size());
    if (r.start >= end) continue;
    find_in_record(samples.subspan(r.start, end - r.start), r.start, found);
  }
  std::ranges::stable_sort(found, {}, &Damage::start);
  return found;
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
