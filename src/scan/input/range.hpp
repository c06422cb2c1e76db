// The range of each channel of an audio file, from a histogram of its samples, and the scale
// that puts that range onto 0..255.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ferrite::input {

// Counts of a channel's sample values in bins 1/128 of an octave wide, from 2^-40 to 2^24 either
// side of zero, so that a quiet channel is measured as finely as a loud one. Smaller values count
// as zero, larger ones as the largest.
class Histogram {
 public:
  static constexpr int mantissa_bits = 7;
  static constexpr int octaves = 64;
  static constexpr std::int64_t lowest_exponent = 127 - 40;  // as a float stores it
  static constexpr std::int64_t steps = std::int64_t{octaves} << mantissa_bits;
  // The bin of zero; there are `steps` bins on either side of it.
  static constexpr std::size_t zero = steps;
  static constexpr std::size_t bins = 2 * zero + 1;

  Histogram() : counts(bins) {}

  static std::size_t bin(float x) {
    const auto bits = std::bit_cast<std::uint32_t>(x);
    // The exponent and the top bits of the mantissa, in order of magnitude.
    const std::int64_t top = (bits & 0x7FFFFFFF) >> (23 - mantissa_bits);
    const std::int64_t step =
        std::clamp<std::int64_t>(top - (lowest_exponent << mantissa_bits) + 1, 0, steps);
    return bits >> 31 ? zero - static_cast<std::size_t>(step)
                      : zero + static_cast<std::size_t>(step);
  }

  // The middle of the values a bin counts; the far end of the outermost ones.
  static double value(std::size_t bin);

  // Every `stride`th sample of `n`.
  void add(const float* samples, std::size_t n, std::size_t stride) {
    for (std::size_t i = 0; i < n; ++i) ++counts[bin(samples[i * stride])];
    count += n;
  }

  void add(const Histogram& other);

  std::uint64_t total() const { return count; }

  // The values of the samples `outliers` from either end (from 0), in order of value.
  std::pair<double, double> range(std::uint64_t outliers) const;

 private:
  std::vector<std::uint64_t> counts;
  std::uint64_t count = 0;
};

// Puts a channel's range onto 0..255: its middle on 128, where a raw recording has its silence,
// and its ends on 0 and 256, clamped, to the nearest step; a channel without a range onto 128
// alone. Its samples are finite (see AudioFile::read), so the sum here is never NaN.
struct Scale {
  float gain = 0;
  // Half a step more than puts the range where it goes, so that truncating rounds.
  float offset = 128.5f;

  std::uint8_t operator()(float x) const {
    return static_cast<std::uint8_t>(
        static_cast<int>(std::min(std::max(x * gain + offset, 0.5f), 255.5f)));
  }
};

// The scale of the channel counted in `histogram`, leaving outlier_share of its samples out at
// either end of its range.
Scale scale_of(const Histogram& histogram);

}  // namespace ferrite::input
