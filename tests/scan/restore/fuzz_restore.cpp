// Coverage-guided fuzzing of the restored preparation. Any recording at all must restore to the
// two levels, at a speed within 10 % of the nominal, with a time map that runs forwards over the
// whole recording; and the recording turned over (255 - s) must restore to the same samples
// turned over, since nothing in the restoring may prefer one direction of the signal.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "scan/restore/restore.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ferrite::Restored restored = ferrite::restore(std::span{data, size});
  for (const std::uint8_t s : restored.samples) {
    if (s != ferrite::restored_low && s != ferrite::restored_high) __builtin_trap();
  }
  // The limits as the division that gives the speed rounds them.
  if (!(restored.speed >= 0.9 - 1e-12 && restored.speed <= 1.1 + 1e-12)) __builtin_trap();
  if (restored.corrected) {
    for (std::size_t i = 1; i < restored.knots.size(); ++i) {
      if (!(restored.knots[i].restored > restored.knots[i - 1].restored &&
            restored.knots[i].source > restored.knots[i - 1].source)) {
        __builtin_trap();
      }
    }
    const double end = restored.source_position(static_cast<double>(restored.samples.size()));
    if (restored.source_position(0) != 0 || !(std::abs(end - static_cast<double>(size)) < 1)) {
      __builtin_trap();
    }
  } else if (restored.samples.size() != size || !restored.knots.empty()) {
    __builtin_trap();
  }

  std::vector<std::uint8_t> turned(data, data + size);
  for (auto& s : turned) s = static_cast<std::uint8_t>(255 - s);
  const ferrite::Restored flipped = ferrite::restore(turned);
  if (flipped.samples.size() != restored.samples.size() || flipped.speed != restored.speed) {
    __builtin_trap();
  }
  // Without an edge the level is either, and no choice of it is its own mirror.
  const auto constant = [](const std::vector<std::uint8_t>& samples) {
    return std::adjacent_find(samples.begin(), samples.end(), std::not_equal_to{}) == samples.end();
  };
  if (constant(restored.samples)) {
    if (!constant(flipped.samples)) __builtin_trap();
    return 0;
  }
  for (std::size_t i = 0; i < restored.samples.size(); ++i) {
    if (flipped.samples[i] != 255 - restored.samples[i]) __builtin_trap();
  }
  return 0;
}
