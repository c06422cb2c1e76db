/*
 * Synthesizes 8-bit recordings cell by cell, appending samples as the records are walked. One
 * object holds the generator, the edge count and the samples, so its calls must come in tape
 * order, with the samples taken last. Jitter and noise share the generator, which makes a
 * recording repeatable for a given seed.
 */
#include "synth.hpp"

#include <algorithm>
#include <cmath>
#include <random>

#include "frame.hpp"
#include "level.hpp"

namespace ferrite::test {

namespace {

class Signal {
 public:
  // The tape is kept by reference and must outlive this object.
  explicit Signal(const Tape& tape)
      : tape(tape),
        cell(static_cast<double>(samples_per_second) / cells_per_second / tape.speed),
        random(tape.seed) {}

  // Appends a stretch of `cells` cells at `value`, before noise.
  void stretch(int cells, int value) {
    for (int i = 0; i < cells; ++i) {
      ++edges;
      double end = static_cast<double>(edges) * cell;
      if (tape.jitter > 0) end += std::uniform_real_distribution(-tape.jitter, tape.jitter)(random);
      // Filling up to an edge counted from the start stops rounding from adding up over the cells.
      while (static_cast<double>(samples.size()) < std::round(end))
        samples.push_back(sample(value));
    }
  }

  void bit(int level) {
    stretch(1, level ? tape.centre - tape.amplitude : tape.centre + tape.amplitude);
  }
  // Silence passes through the same sampling, so it carries noise and jitter too.
  void silence(int cells) { stretch(cells, tape.centre); }

  Bytes take() { return std::move(samples); }

 private:
  std::uint8_t sample(int value) {
    if (tape.noise > 0) value += std::uniform_int_distribution(-tape.noise, tape.noise)(random);
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
  }

  const Tape& tape;
  double cell;
  std::mt19937 random;
  long edges = 0;
  Bytes samples;
};

}  // namespace

Bytes synthesize(const std::vector<Bytes>& records, const Tape& tape) {
  Signal signal{tape};
  signal.silence(tape.lead_cells);
  for (const Bytes& record : records) {
    for (const std::uint8_t byte : record) {
      signal.bit(1);
      // Inverted because `bit` puts level 1 below the centre: a set data bit comes out high.
      for (int i = 0; i < data_cells; ++i) signal.bit(((byte >> i) & 1) ^ 1);
      signal.bit(0);
    }
    signal.silence(tape.gap_cells);
  }
  return signal.take();
}

Bytes random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 random{seed};
  Bytes bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

}  // namespace ferrite::test
