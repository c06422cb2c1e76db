#include "scan/input/edge_picker.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ferrite::input {

void EdgePicker::step(const Edge& edge) {
  if (!edge.full) {
    // Only those within a record can count.
    if (edge.at - last_full < record_gap) between.push_back(edge);
    return;
  }
  if (edge.at - last_full < record_gap) {
    if (opening) open(&edge);
    for (const Edge& e : between) {
      if (e.inner) take(e);
    }
    take(edge);
  } else {
    finish();
    opened = false;
    opening = Opening{edge, start_of(edge)};
  }
  between.clear();
  last_full = edge.at;
}

void EdgePicker::finish() {
  if (opening) open(nullptr);
  if (fulls == 0) return;
  if (fulls >= 2 && last.at == latest_full.at && step_of_silence(latest_full, earlier_full)) {
    at.pop_back();
    last = before_last;
    latest_full = earlier_full;
  }
  // The record's last full edge steps into the 0-cells before the silence.
  zeros_rising += latest_full.rising ? 1 : -1;
  fulls = 0;
}

std::optional<double> EdgePicker::start_of(const Edge& full) {
  constexpr auto cell = static_cast<std::ptrdiff_t>(samples_per_cell);
  const auto end = static_cast<std::ptrdiff_t>(full.at) - blur;
  const auto begin =
      std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(full.at - longest_ones) - cell);
  if (end - begin < 2 * cell) return std::nullopt;
  // Twice each sample's distance from the centre, so that the samples turned over (255 - s)
  // give the same means turned over, to the last bit, and the same start edge.
  sums.assign(1, 0);
  for (std::ptrdiff_t i = begin; i < end; ++i) sums.push_back(sums.back() + 2 * cleaned(i) - 255);
  const auto mean = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
    return static_cast<double>(sums[static_cast<std::size_t>(to - begin)] -
                               sums[static_cast<std::size_t>(from - begin)]) /
           static_cast<double>(to - from);
  };
  const double toward = full.rising ? -1 : 1;
  const auto difference = [&](std::ptrdiff_t p) {
    return toward * (mean(p, std::min(end, p + cell)) - mean(std::max(begin, p - cell), p));
  };
  const auto standing = [&](std::ptrdiff_t p) {
    const auto after = static_cast<double>(std::min(end, p + cell) - p);
    const auto before = static_cast<double>(p - std::max(begin, p - cell));
    return difference(p) * std::sqrt(after * before / (after + before));
  };
  // A quarter of the full edge, in twice the levels of a sample.
  const double least = full.height / (2.0 * slope_reach);
  const std::ptrdiff_t first = begin + cell / 2;
  double top = 0;
  for (std::ptrdiff_t p = first; p < end; ++p) {
    if (difference(p) >= least) top = std::max(top, standing(p));
  }
  for (std::ptrdiff_t p = end - 1; p >= first; --p) {
    if (difference(p) < least || standing(p) < stand_share * top) continue;
    std::ptrdiff_t best = p;
    for (std::ptrdiff_t q = p - 1; q >= std::max(first, p - cell); --q) {
      if (standing(q) > standing(best)) best = q;
    }
    return static_cast<double>(best);
  }
  return std::nullopt;
}

int EdgePicker::cleaned(std::ptrdiff_t i) const {
  const auto last = static_cast<std::ptrdiff_t>(samples.size()) - 1;
  const auto at = [&](std::ptrdiff_t k) {
    return samples[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(k, 0, last))];
  };
  return median5(at(i - 2), at(i - 1), at(i), at(i + 1), at(i + 2));
}

void EdgePicker::open(const Edge* next) {
  const auto [full, start] = *std::exchange(opening, std::nullopt);
  if (next && step_of_silence(full, *next)) {
    take(full);
    return;
  }
  if (start) {
    take({*start, 0, !full.rising, false, false});
    take(full);
  } else if (at.empty() && full.at < longest_ones) {
    // The recording begins in the start cell.
    take(full);
  }
  // Otherwise the start edge is lost in the hiss, and the record is taken from the edge
  // after its first full edge: the start cell is lost either way, and the silence keeps the
  // level of the 0-cells. A full edge alone is a crackle.
}

bool EdgePicker::step_of_silence(const Edge& edge, const Edge& full) const {
  if (std::abs(zeros_rising) >= known_polarity) return edge.rising != (zeros_rising > 0);
  return rise_of(edge) < half_share * rise_of(full);
}

double EdgePicker::rise_of(const Edge& edge) const {
  constexpr std::ptrdiff_t width = 10;
  const auto middle = static_cast<std::ptrdiff_t>(edge.at);
  int rise = 0;
  for (std::ptrdiff_t k = blur; k < blur + width; ++k) {
    rise += cleaned(middle + k) - cleaned(middle - k);
  }
  return std::abs(rise);
}

void EdgePicker::take(const Edge& edge) {
  if (!at.empty() && edge.rising == last.rising) {
    // The first edge of a record steps away from the level of the silence before it.
    if (!opened) return;
    const bool later = edge.full != last.full ? edge.full
                       : edge.full            ? edge.height > last.height
                                              : true;
    if (!later) return;
    at.back() = edge.at;
  } else {
    if (at.empty()) first_rising = edge.rising;
    at.push_back(edge.at);
    before_last = last;
  }
  last = edge;
  opened = true;
  if (edge.full) {
    earlier_full = std::exchange(latest_full, edge);
    ++fulls;
  }
}

}  // namespace ferrite::input
