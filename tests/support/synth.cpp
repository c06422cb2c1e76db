/*
 * Builds test recordings from records of bytes and then damages them the way a worn tape and its
 * playback chain would. Records are first laid out as a list of cells, which one renderer
 * stretches into samples with the speed, wow, flutter and jitter of the tape; the byte and the
 * wave synthesizer differ only in how they turn a cell into a sample value. The effects change a
 * wave in place and may push it beyond -1 to 1, and the conversion to bytes clamps it at the end.
 * Random choices come from seeded engines, so the order of the draws is part of the result.
 */
#include "synth.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "ferrite/frame.hpp"
#include "ferrite/level.hpp"

namespace ferrite::test {

namespace {

// The cells of the tape in order: -1 a 1-cell, +1 a 0-cell.
std::vector<int> cells_of(const std::vector<Bytes>& records, const Tape& tape,
                          std::mt19937& random) {
  // The upper bound is held at 1 or more because the distribution needs its range in order.
  std::uniform_int_distribution idle{1, std::max(1, tape.most_idle_cells)};
  std::vector<int> cells(static_cast<std::size_t>(tape.lead_cells), 1);
  for (const Bytes& record : records) {
    for (const std::uint8_t byte : record) {
      cells.push_back(-1);
      // A set bit becomes a 0-cell: the byte 5 gives the start cell -1, then +1 -1 +1 and five
      // times -1.
      for (int i = 0; i < data_cells; ++i) cells.push_back((byte >> i) & 1 ? 1 : -1);
      // Drawn only where there is a choice, so that a tape of one idle cell keeps the noise and
      // the jitter it had before there was one.
      const int idle_cells = tape.most_idle_cells > 1 ? idle(random) : 1;
      cells.insert(cells.end(), static_cast<std::size_t>(idle_cells), 1);
    }
    cells.insert(cells.end(), static_cast<std::size_t>(tape.gap_cells), 1);
  }
  return cells;
}

// Renders the cells at `rate`, each sample from `sample(cell value)`, with the speed, its
// drift, wow and flutter and the jitter of the tape.
template <class Sample>
void render(const std::vector<int>& cells, const Tape& tape, double rate, std::mt19937& random,
            Sample sample) {
  const double cell = rate / cells_per_second, steady_cell = cell / tape.speed;
  // At least 1, so that a tape of a single cell does not divide by zero in the drift.
  const double last = static_cast<double>(std::max<std::size_t>(cells.size(), 2) - 1);
  // Edge jitter is left out of the test because it moves only the rounded end of a cell, not the
  // running edge.
  const bool steady =
      tape.speed_end == 0 && tape.wow == 0 && tape.flutter == 0 && tape.cell_jitter == 0;
  const auto swing = [](double depth, double hertz, double seconds) {
    return depth * std::sin(2 * std::numbers::pi * hertz * seconds);
  };
  // At a steady speed every edge lies at a whole number of cells, free of summed rounding.
  double edge = 0;
  std::size_t written = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (steady) {
      edge = static_cast<double>(i + 1) * steady_cell;
    } else {
      const double drifted = tape.speed_end == 0 ? tape.speed
                                                 : tape.speed + (tape.speed_end - tape.speed) *
                                                                    static_cast<double>(i) / last;
      // Wow and flutter are taken at the time the cell starts and hold for its whole length.
      const double seconds = edge / rate;
      double length = cell / (drifted * (1 + swing(tape.wow, tape.wow_hertz, seconds) +
                                         swing(tape.flutter, tape.flutter_hertz, seconds)));
      if (tape.cell_jitter > 0) {
        // This error adds up along the tape, since the next cell starts from the changed edge.
        length *= 1 + std::uniform_real_distribution(-tape.cell_jitter, tape.cell_jitter)(random);
      }
      edge += length;
    }
    // A copy, so that the shift of one edge does not carry over to the next.
    double end = edge;
    if (tape.jitter > 0) end += std::uniform_real_distribution(-tape.jitter, tape.jitter)(random);
    // Filling up to an absolute position keeps rounding from adding up: at 18.375 samples a cell,
    // the edges 18.375, 36.75 and 55.125 round to 18, 37 and 55, giving cells of 18, 19 and 18
    // samples. A cell whose end falls at or before what is written gets none.
    for (; static_cast<double>(written) < std::round(end); ++written) sample(cells[i]);
  }
}

}  // namespace

Bytes synthesize(const std::vector<Bytes>& records, const Tape& tape) {
  std::mt19937 random{tape.seed};
  Bytes samples;
  // The cells are laid out before rendering begins, so the idle counts are drawn ahead of the
  // jitter and noise from the same engine.
  render(cells_of(records, tape, random), tape, samples_per_second, random, [&](int cell) {
    // With the defaults a 1-cell lies at 128 - 100 = 28 and a 0-cell at 228; the clamp stops
    // strong levels from wrapping round.
    int value = tape.centre + tape.offset + cell * tape.amplitude;
    if (tape.noise > 0) value += std::uniform_int_distribution(-tape.noise, tape.noise)(random);
    samples.push_back(static_cast<std::uint8_t>(std::clamp(value, 0, 255)));
  });
  return samples;
}

Wave synthesize_wave(const std::vector<Bytes>& records, const Tape& tape, double rate) {
  std::mt19937 random{tape.seed};
  Wave wave{rate, {}};
  const double amplitude = tape.amplitude / 128.0, offset = tape.offset / 128.0;
  const double noise = tape.noise / 128.0;
  render(cells_of(records, tape, random), tape, rate, random, [&](int cell) {
    double value = offset + cell * amplitude;
    if (noise > 0) value += std::uniform_real_distribution(-noise, noise)(random);
    wave.samples.push_back(static_cast<float>(std::clamp(value, -1.0, 1.0)));
  });
  return wave;
}

void high_pass(Wave& wave, double hertz) {
  const double a = 1 / (1 + 2 * std::numbers::pi * hertz / wave.rate);
  double in = 0, out = 0;
  for (float& s : wave.samples) {
    // Passes on changes and lets a steady level decay by the factor a per sample. The unfiltered
    // sample has to be kept in `in`, because s is overwritten.
    out = a * (out + s - in);
    in = s;
    s = static_cast<float>(out);
  }
}

void low_pass(Wave& wave, double hertz) {
  const double a = 1 - std::exp(-2 * std::numbers::pi * hertz / wave.rate);
  // The second pass filters the output of the first, and each starts from 0.
  for (int pole = 0; pole < 2; ++pole) {
    double out = 0;
    for (float& s : wave.samples) s = static_cast<float>(out += a * (s - out));
  }
}

void scale(Wave& wave, double gain) {
  for (float& s : wave.samples) s = static_cast<float>(s * gain);
}

void fade(Wave& wave, double to) {
  const double last = static_cast<double>(std::max<std::size_t>(wave.samples.size(), 2) - 1);
  // With `to` 0.5 the gain is 1 at the first sample, 0.75 halfway and 0.5 at the last.
  for (std::size_t i = 0; i < wave.samples.size(); ++i) {
    wave.samples[i] =
        static_cast<float>(wave.samples[i] * (1 + (to - 1) * static_cast<double>(i) / last));
  }
}

void hum(Wave& wave, double hertz, double level) {
  for (std::size_t i = 0; i < wave.samples.size(); ++i) {
    wave.samples[i] += static_cast<float>(
        level * std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / wave.rate));
  }
}

void clicks(Wave& wave, double per_second, double level, std::uint32_t seed) {
  std::mt19937 random{seed};
  // A chance per sample, so `per_second` must not exceed the rate. The click replaces the sample
  // rather than adding to it.
  std::bernoulli_distribution click{per_second / wave.rate}, up{0.5};
  for (float& s : wave.samples) {
    if (click(random)) s = static_cast<float>(up(random) ? level : -level);
  }
}

void dropout(Wave& wave, double from, double seconds) {
  // `from` and `seconds` must not be negative, as they are converted to unsigned positions; a
  // stretch past the end is cut short.
  const auto first = std::min(wave.samples.size(), static_cast<std::size_t>(from * wave.rate));
  const auto end =
      std::min(wave.samples.size(), first + static_cast<std::size_t>(seconds * wave.rate));
  std::fill(wave.samples.begin() + static_cast<std::ptrdiff_t>(first),
            wave.samples.begin() + static_cast<std::ptrdiff_t>(end), 0.0f);
}

namespace {

// The samples of `seconds` from `from` seconds on, within the wave.
std::pair<std::size_t, std::size_t> span_of(const Wave& wave, double from, double seconds) {
  const auto first = std::min(wave.samples.size(), static_cast<std::size_t>(from * wave.rate));
  return {first,
          std::min(wave.samples.size(), first + static_cast<std::size_t>(seconds * wave.rate))};
}

// The wave's own zero: a dropout of the tape fades the signal the head reads, not the offset
// the deck and the sound card add after it.
double zero_of(const Wave& wave) {
  double sum = 0;
  for (const float s : wave.samples) sum += s;
  return wave.samples.empty() ? 0 : sum / static_cast<double>(wave.samples.size());
}

}  // namespace

void fade_out(Wave& wave, double from, double seconds, double to) {
  const double zero = zero_of(wave);
  const auto [first, end] = span_of(wave, from, seconds);
  for (std::size_t i = first; i < end; ++i) {
    // With a zero of 0.1 and `to` 0.1, a sample of 0.5 becomes 0.1 + 0.1 * 0.4 = 0.14.
    wave.samples[i] = static_cast<float>(zero + to * (wave.samples[i] - zero));
  }
}

void lift_off(Wave& wave, double from, double seconds, double hertz, double decibels) {
  // The whole copy is filtered, not just the stretch, so the filter has followed the signal up to
  // `from` instead of starting there from 0.
  Wave dull = wave;
  low_pass(dull, hertz);
  const double zero = zero_of(wave);
  // Decibels of amplitude: 20 give a gain of 0.1.
  const double gain = std::pow(10, -decibels / 20);
  const auto [first, end] = span_of(wave, from, seconds);
  for (std::size_t i = first; i < end; ++i) {
    wave.samples[i] = static_cast<float>(zero + gain * (dull.samples[i] - zero));
  }
}

void burst(Wave& wave, double from, double seconds, double level, std::uint32_t seed) {
  std::mt19937 random{seed};
  std::uniform_real_distribution<double> noise{-level, level};
  const auto [first, end] = span_of(wave, from, seconds);
  for (std::size_t i = first; i < end; ++i) wave.samples[i] = static_cast<float>(noise(random));
}

void print_through(Wave& wave, double seconds, double gain) {
  const auto delay = static_cast<std::size_t>(seconds * wave.rate);
  // Going forwards, each sample read ahead is still unchanged, so no copy is itself copied. The
  // last `delay` samples have nothing after them and stay as they are.
  for (std::size_t i = 0; i + delay < wave.samples.size(); ++i) {
    wave.samples[i] += static_cast<float>(gain * wave.samples[i + delay]);
  }
}

Bytes to_pcm(const Wave& wave) {
  Bytes pcm;
  pcm.reserve(wave.samples.size());
  for (const float s : wave.samples) {
    // Rounded and clamped before narrowing: 0 gives 128, and 1 gives 255.5, which rounds to 256
    // and is held at 255.
    pcm.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(128 + 127.5 * s), 0L, 255L)));
  }
  return pcm;
}

Bytes random_runs(std::size_t size, std::size_t longest, std::uint32_t seed) {
  std::mt19937 random{seed};
  Bytes samples;
  while (samples.size() < size) {
    const auto length = std::uniform_int_distribution<std::size_t>(1, longest)(random);
    const auto value = static_cast<std::uint8_t>(random());
    // The last run is cut so that the result has exactly `size` samples. Neighbouring runs may
    // draw the same value and merge.
    samples.insert(samples.end(), std::min(length, size - samples.size()), value);
  }
  return samples;
}

Bytes random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 random{seed};
  Bytes bytes(n);
  // Takes the low byte of the engine's output directly, which the standard fixes, so a seed gives
  // the same bytes with any standard library.
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

Bytes joined(const std::vector<Bytes>& records) {
  Bytes all;
  for (const Bytes& r : records) all.insert(all.end(), r.begin(), r.end());
  return all;
}

}  // namespace ferrite::test
