#include "scan/sweep/signal_faults.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "scan/input/histogram_tail.hpp"

namespace ferrite {

namespace {

void add(std::vector<SignalFault>& faults, std::uint64_t begin, std::uint64_t end) {
  if (!faults.empty() && begin <= faults.back().end) {
    faults.back().end = std::max(faults.back().end, end);
  } else {
    faults.push_back({begin, end});
  }
}

// The spread of each whole window of samples[begin, end).
std::vector<int> spreads(std::span<const std::uint8_t> samples, std::uint64_t begin,
                         std::uint64_t end) {
  std::vector<int> spread;
  for (std::uint64_t w = begin; w + level_window <= end; w += level_window) {
    const auto [lo, hi] =
        std::minmax_element(samples.begin() + static_cast<std::ptrdiff_t>(w),
                            samples.begin() + static_cast<std::ptrdiff_t>(w + level_window));
    spread.push_back(*hi - *lo);
  }
  return spread;
}

int median(std::vector<int> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace

std::pair<int, int> tape_levels(const std::array<std::uint64_t, 256>& histogram) {
  std::uint64_t total = 0;
  for (const std::uint64_t n : histogram) total += n;
  const std::uint64_t tail = total / 50;
  return {static_cast<int>(input::tail_from_low(histogram, tail + 1)),
          static_cast<int>(input::tail_from_high(histogram, tail + 1))};
}

double level_of(std::span<const std::uint8_t> samples, std::uint64_t begin, std::uint64_t end) {
  end = std::min<std::uint64_t>(end, samples.size());
  if (begin >= end) return 0;
  std::vector<double> deviation;
  for (std::uint64_t w = begin; w + level_window <= end; w += level_window) {
    double sum = 0, squares = 0;
    for (std::uint64_t i = w; i < w + level_window; ++i) {
      sum += samples[i];
      squares += static_cast<double>(samples[i]) * samples[i];
    }
    const double mean = sum / level_window;
    deviation.push_back(std::sqrt(std::max(0.0, squares / level_window - mean * mean)));
  }
  if (deviation.empty()) return 0;
  const auto middle = deviation.begin() + static_cast<std::ptrdiff_t>(deviation.size() / 2);
  std::nth_element(deviation.begin(), middle, deviation.end());
  return *middle;
}

std::vector<SignalFault> find_signal_faults(std::span<const std::uint8_t> samples,
                                            std::uint64_t begin, std::uint64_t end, int low,
                                            int high) {
  end = std::min<std::uint64_t>(end, samples.size());
  std::vector<SignalFault> faults;
  if (begin >= end) return faults;
  const double off = still_off_level * (high - low);

  // Digital silence.
  std::vector<SignalFault> still;
  for (std::uint64_t i = begin; i < end;) {
    std::uint64_t j = i + 1;
    int lo = samples[i], hi = samples[i];
    while (j < end) {
      const int s = samples[j];
      if (std::max(hi, s) - std::min(lo, s) > 1) break;
      lo = std::min(lo, s);
      hi = std::max(hi, s);
      ++j;
    }
    // A run through a coupling that lets it decay towards the centre comes to rest there too,
    // but slides into it, and its next edge leaves towards the other level; silence breaks in
    // and out at whatever level the signal had.
    if (j - i >= still_samples && lo - low > off && high - hi > off && i > begin) {
      const double still_at = (lo + hi) / 2.0;
      const double in = samples[i - 1] - still_at;
      const double out = j < end ? samples[j] - still_at : 0;
      if (std::abs(in) > off || (std::abs(out) > off && in * out > 0)) still.push_back({i, j});
    }
    i = j;
  }

  // Dropouts: windows whose spread falls far below that of the windows around them.
  const std::vector<int> spread = spreads(samples, begin, end);
  std::vector<SignalFault> low_level;
  for (std::size_t k = 0; k < spread.size(); ++k) {
    const std::size_t from = k > level_neighbours ? k - level_neighbours : 0;
    const std::size_t to = std::min(spread.size(), k + level_neighbours + 1);
    const int around = median({spread.begin() + static_cast<std::ptrdiff_t>(from),
                               spread.begin() + static_cast<std::ptrdiff_t>(to)});
    if (spread[k] < dropout_share * around) {
      const std::uint64_t w = begin + k * level_window;
      low_level.push_back({w, w + level_window});
    }
  }

  // Bursts of noise: the turns of the signal by large steps, counted once along the record;
  // in each window, those after its first large step, which turns from nothing in it. Only the
  // large steps are kept, each with the turns up to it: a record holds some hundred thousand
  // samples, and each worker one record at a time.
  struct LargeStep {
    std::uint64_t at;
    std::uint32_t turns;
  };
  std::vector<LargeStep> large;
  const std::uint64_t n = end - begin;
  std::uint32_t turns = 0;
  int last = 0;
  for (std::uint64_t i = 1; i < n; ++i) {
    const int step = samples[begin + i] - samples[begin + i - 1];
    if (std::abs(step) >= burst_step * (high - low)) {
      const int way = step > 0 ? 1 : -1;
      turns += last != 0 && way != last;
      last = way;
      large.push_back({i, turns});
    }
  }
  // The window's first large step, and the large steps up to its last sample.
  std::size_t first = 0, through = 0;
  for (std::uint64_t w = 0; w + burst_window <= n; w += burst_window / 2) {
    const std::uint64_t last_step = w + burst_window - 1;
    while (first < large.size() && large[first].at <= w) ++first;
    if (first == large.size() || large[first].at > last_step) continue;
    while (through < large.size() && large[through].at <= last_step) ++through;
    if (large[through - 1].turns - large[first].turns >= burst_turns) {
      low_level.push_back({begin + w, begin + w + burst_window});
    }
  }

  std::vector<SignalFault> all = still;
  all.insert(all.end(), low_level.begin(), low_level.end());
  std::ranges::sort(all, {}, &SignalFault::begin);
  for (const SignalFault& f : all) add(faults, f.begin, f.end);
  return faults;
}

}  // namespace ferrite
