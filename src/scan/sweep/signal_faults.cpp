#include "scan/sweep/signal_faults.hpp"

#include <algorithm>
#include <cstdlib>

namespace ferrite {

namespace {

void add(std::vector<SignalFault>& faults, std::uint64_t begin, std::uint64_t end) {
  if (!faults.empty() && begin <= faults.back().end) {
    faults.back().end = std::max(faults.back().end, end);
  } else {
    faults.push_back({begin, end});
  }
}

}  // namespace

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
    if (j - i >= still_samples && lo - low > off && high - hi > off) still.push_back({i, j});
    i = j;
  }

  // Dropouts: windows whose spread falls far below that of the windows around them.
  std::vector<int> spread;
  for (std::uint64_t w = begin; w + level_window <= end; w += level_window) {
    const auto [lo, hi] =
        std::minmax_element(samples.begin() + static_cast<std::ptrdiff_t>(w),
                            samples.begin() + static_cast<std::ptrdiff_t>(w + level_window));
    spread.push_back(*hi - *lo);
  }
  std::vector<SignalFault> low_level;
  std::vector<int> around;
  for (std::size_t k = 0; k < spread.size(); ++k) {
    const std::size_t from = k > level_neighbours ? k - level_neighbours : 0;
    const std::size_t to = std::min(spread.size(), k + level_neighbours + 1);
    around.assign(spread.begin() + static_cast<std::ptrdiff_t>(from),
                  spread.begin() + static_cast<std::ptrdiff_t>(to));
    std::nth_element(around.begin(),
                     around.begin() + static_cast<std::ptrdiff_t>(around.size() / 2), around.end());
    if (spread[k] < dropout_share * around[around.size() / 2]) {
      const std::uint64_t w = begin + k * level_window;
      low_level.push_back({w, w + level_window});
    }
  }

  std::vector<SignalFault> all = still;
  all.insert(all.end(), low_level.begin(), low_level.end());
  std::ranges::sort(all, {}, &SignalFault::begin);
  for (const SignalFault& f : all) add(faults, f.begin, f.end);
  return faults;
}

}  // namespace ferrite
