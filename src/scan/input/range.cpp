/*
 * Turns a histogram bin back into a sample value, merges histograms, and derives from a channel's
 * counts the gain and offset that Scale applies to its samples.
 */
#include "scan/input/range.hpp"

#include <cmath>

#include "scan/input/histogram_tail.hpp"
#include "scan/input/recording.hpp"

namespace ferrite::input {

double Histogram::value(std::size_t bin) {
  const std::int64_t step =
      bin < zero ? static_cast<std::int64_t>(zero - bin) : static_cast<std::int64_t>(bin - zero);
  if (step == 0) return 0;
  // Undoes bin(): 1.0 falls in step 5121, whose edges are 1 and 1.0078125, giving 1.00390625. The
  // last step also counts everything larger, so it has no upper edge to average with.
  const auto low_bits = static_cast<std::uint32_t>((step - 1 + (lowest_exponent << mantissa_bits))
                                                   << (23 - mantissa_bits));
  const double low = std::bit_cast<float>(low_bits);
  const double high = std::bit_cast<float>(low_bits + (std::uint32_t{1} << (23 - mantissa_bits)));
  const double middle = step == steps ? low : (low + high) / 2;
  return bin < zero ? -middle : middle;
}

void Histogram::add(const Histogram& other) {
  for (std::size_t b = 0; b < bins; ++b) counts[b] += other.counts[b];
  count += other.count;
}

std::pair<double, double> Histogram::range(std::uint64_t outliers) const {
  return {value(tail_from_low(counts, outliers + 1)), value(tail_from_high(counts, outliers + 1))};
}

Scale scale_of(const Histogram& histogram) {
  const std::uint64_t total = histogram.total();
  if (total == 0) return {};
  const auto [low, high] =
      histogram.range(static_cast<std::uint64_t>(static_cast<double>(total) * outlier_share));
  // Also catches a channel whose two ends share a bin, which would divide by zero below.
  if (!(high > low)) return {};
  // For a range of -0.5 to 0.5, gain is 256 and offset 128.5, so 0 becomes 128.
  const double gain = 256 / (high - low), offset = 0.5 - low * gain;
  if (!std::isfinite(gain) || !std::isfinite(offset)) return {};
  return {static_cast<float>(gain), static_cast<float>(offset)};
}

}  // namespace ferrite::input
