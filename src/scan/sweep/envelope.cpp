/*
 * Cuts the samples into blocks and splits each at its own mean, giving one pair of levels per
 * block; no samples give none.
 */
#include "scan/sweep/envelope.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ferrite {

Envelope envelope_of(std::span<const std::uint8_t> samples) {
  Envelope envelope;
  for (std::size_t from = 0; from < samples.size(); from += Envelope::block) {
    // The last block may be shorter, and is averaged over its own size.
    const auto block = samples.subspan(from, std::min(Envelope::block, samples.size() - from));
    const double mean =
        std::accumulate(block.begin(), block.end(), 0.0) / static_cast<double>(block.size());
    double low = 0, high = 0;
    std::size_t lows = 0, highs = 0;
    for (const std::uint8_t s : block) {
      // A sample equal to the mean counts as high. Samples 100, 100, 200 and 204 have mean 151 and
      // give levels 100 and 202.
      if (s < mean) {
        low += s;
        ++lows;
      } else {
        high += s;
        ++highs;
      }
    }
    // A block that holds one value has no sample below its mean: both levels are that value.
    const auto level = [](double sum, std::size_t n, double otherwise) {
      return static_cast<std::uint8_t>(
          std::lround(n == 0 ? otherwise : sum / static_cast<double>(n)));
    };
    envelope.levels.push_back({level(low, lows, mean), level(high, highs, mean)});
  }
  return envelope;
}

}  // namespace ferrite
