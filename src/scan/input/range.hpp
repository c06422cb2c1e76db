// The range of each channel of an audio file, from a histogram of its samples, and the scale
// that puts that range onto 0..255.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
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
  static constexpr std::int32_t lowest_exponent = 127 - 40;  // as a float stores it
  static constexpr std::int32_t steps = octaves << mantissa_bits;
  // The bin of zero; there are `steps` bins on either side of it.
  static constexpr std::size_t zero = steps;
  static constexpr std::size_t bins = 2 * zero + 1;

  Histogram() : counts(bins) {}

  static std::size_t bin(float x) {
    const auto bits = std::bit_cast<std::uint32_t>(x);
    // The exponent and the top bits of the mantissa, in order of magnitude.
    const auto top = static_cast<std::int32_t>((bits & 0x7FFFFFFF) >> (23 - mantissa_bits));
    const std::int32_t step = std::clamp(top - lowest_top + 1, 0, std::int32_t{steps});
    // All ones for a negative value, which turns `step` into -step: a branch on the sign would
    // be mispredicted on every other sample of noise.
    const std::int32_t negative = -static_cast<std::int32_t>(bits >> 31);
    return static_cast<std::size_t>(std::int64_t{zero} + ((step ^ negative) - negative));
  }

  // The middle of the values a bin counts; the far end of the outermost ones.
  static double value(std::size_t bin);

  // Every `stride`th sample of `n`: the bins of a chunk of them first, which the compiler does
  // several at a time, then their counts.
  void add(const float* samples, std::size_t n, std::size_t stride) {
    constexpr std::size_t chunk = 1024;
    std::uint32_t at[chunk];
    for (std::size_t from = 0; from < n; from += chunk) {
      const std::size_t m = std::min(chunk, n - from);
      const float* in = samples + from * stride;
      for (std::size_t i = 0; i < m; ++i) at[i] = static_cast<std::uint32_t>(bin(in[i * stride]));
      for (std::size_t i = 0; i < m; ++i) ++counts[at[i]];
    }
    count += n;
  }

  void add(const Histogram& other);

  std::uint64_t total() const { return count; }

  // The values of the samples `outliers` from either end (from 0), in order of value.
  std::pair<double, double> range(std::uint64_t outliers) const;

 private:
  static constexpr std::int32_t lowest_top = lowest_exponent << mantissa_bits;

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
  // Each of `in` into `out`, as many; from pointers held apart, so that the compiler scales
  // several at a time.
  void operator()(std::span<const float> in, std::uint8_t* out) const {
    const Scale scale = *this;
    const float* from = in.data();
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = scale(from[i]);
  }
};

// The scale of the channel counted in `histogram`, leaving outlier_share of its samples out at
// either end of its range.
Scale scale_of(const Histogram& histogram);

}  // namespace ferrite::input
