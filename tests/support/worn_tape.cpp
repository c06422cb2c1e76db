/*
 * Draws the settings of one randomly worn tape from the caller's engine, which moves on with every
 * draw, so adding or reordering draws changes the later tapes of a seed.
 */
#include "worn_tape.hpp"

#include <algorithm>

namespace ferrite::test {

Tape worn_tape(std::mt19937& random, const WearLimits& limits) {
  const auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution(low, high)(random);
  };
  const auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
  const double slowest = 1 - limits.speed, fastest = 1 + limits.speed;
  Tape t;
  t.speed = uniform(slowest, fastest);
  if (limits.changing) {
    // With the default limits, 1.07 + 0.04 is held at 1.08. Wow and flutter come on top and can
    // pass that limit.
    if (chance(0.3)) t.speed_end = std::clamp(t.speed + uniform(-0.04, 0.04), slowest, fastest);
    if (chance(0.4)) {
      t.wow = uniform(0.002, 0.02);
      t.wow_hertz = uniform(0.5, 3);
    }
    if (chance(0.4)) {
      t.flutter = uniform(0.002, 0.006);
      t.flutter_hertz = uniform(3, 10);
    }
  }
  t.cell_jitter = uniform(0, 0.03);
  t.jitter = uniform(0, 1.5);
  // The cast drops the fraction, so 109 is the highest amplitude; `least_amplitude` must not
  // exceed 110.
  t.amplitude = static_cast<int>(uniform(limits.least_amplitude, 110));
  t.offset = static_cast<int>(uniform(-15, 15));
  t.noise = static_cast<int>(uniform(0, limits.most_noise));
  if (limits.changing) {
    t.most_idle_cells = chance(0.5) ? 2 : 1;
    t.lead_cells = static_cast<int>(uniform(200, 1200));
  }
  t.gap_cells = static_cast<int>(uniform(60, limits.most_gap_cells));
  t.seed = static_cast<std::uint32_t>(random());
  return t;
}

}  // namespace ferrite::test
