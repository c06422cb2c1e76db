// Test-side synthesizer: turns records of bytes into a recording as a tape recorder would give
// it back, either raw unsigned 8-bit samples at 44100 Hz or a wave of any rate, and the ways a
// worn deck and a sound card change that wave.
#pragma once

#include <cstdint>
#include <vector>

namespace ferrite::test {

using Bytes = std::vector<std::uint8_t>;

struct Tape {
  // The leader before the first record and the gap after each one, in 0-cells, as the tape
  // writes them: a high-pass of the wave then lets them decay towards the centre.
  int lead_cells = 40;
  int gap_cells = 40;
  // Idle 0-cells after each byte: one, or from one to this many, drawn for every byte.
  int most_idle_cells = 1;
  // Playback speed against the nominal 2400 cells per second. When speed_end is not 0, the
  // speed drifts evenly from speed at the first cell to speed_end at the last.
  double speed = 1.0;
  double speed_end = 0;
  // Wow and flutter: the speed swinging by these shares of itself at these rates.
  double wow = 0, wow_hertz = 0;
  double flutter = 0, flutter_hertz = 0;
  // Largest shift of a cell edge, in samples, drawn afresh for every edge.
  double jitter = 0;
  // Largest change of a cell's length, as a share of it, drawn afresh for every cell.
  double cell_jitter = 0;
  // 1-cells lie at centre + offset - amplitude, 0-cells at centre + offset + amplitude.
  int centre = 128;
  int amplitude = 100;
  int offset = 0;
  // Largest deviation of a sample, drawn afresh for every sample.
  int noise = 0;
  std::uint32_t seed = 1;
};

// Each byte is a start cell of value 1, eight data cells least significant bit first, each
// the inverse of its bit, and its idle 0-cells; each record is followed by its gap.
Bytes synthesize(const std::vector<Bytes>& records, const Tape& tape = {});

// One channel of a recording as numbers from -1 to 1, at `rate` samples per second.
struct Wave {
  double rate = 44100;
  std::vector<float> samples;
};

// The same tape signal as a wave: 1-cells at (offset - amplitude) / 128, 0-cells at (offset +
// amplitude) / 128, noise of up to noise / 128. `centre` plays no part.
Wave synthesize_wave(const std::vector<Bytes>& records, const Tape& tape, double rate);

// What the path from the tape head to the file does to the wave.
void high_pass(Wave& wave, double hertz);  // one pole: a coupling capacitor, a weak low end
void low_pass(Wave& wave, double hertz);   // two poles: the head and the tape's top end
void scale(Wave& wave, double gain);
// The level falls evenly from 1 to `to` between the first sample and the last.
void fade(Wave& wave, double to);
void hum(Wave& wave, double hertz, double level);
// Single samples thrown to +-level, `per_second` of them on average.
void clicks(Wave& wave, double per_second, double level, std::uint32_t seed);
// Leaves out `seconds` of the wave from `from` seconds on: digital silence, as a sound card's
// glitch gives.
void dropout(Wave& wave, double from, double seconds);
// Damage inside a record, each over `seconds` from `from` seconds on, the tape's part of the
// signal about the wave's own zero (its mean: the offset a deck and a sound card add stays):
// the level down to `to` of itself (a dropout of the tape);
void fade_out(Wave& wave, double from, double seconds, double to);
// the tape lifted off the head: the top end lost first (the signal through a low-pass at
// `hertz`), and the level down by `decibels`;
void lift_off(Wave& wave, double from, double seconds, double hertz, double decibels);
// noise of up to +-level in place of the signal.
void burst(Wave& wave, double from, double seconds, double level, std::uint32_t seed);
// Print-through lifted by an automatic gain: each sample gets `gain` of the one `seconds`
// after it, a faint copy of the signal a turn of the reel before it.
void print_through(Wave& wave, double seconds, double gain);

// The wave as ferrite reads it: at its own rate, -1 to 1 onto 0 to 255.
Bytes to_pcm(const Wave& wave);

// Runs of random lengths up to `longest` and random values, so that edges fall on every bit of
// a word; with `longest` 1, every sample its own run.
Bytes random_runs(std::size_t size, std::size_t longest, std::uint32_t seed);

// Bytes drawn from a generator seeded with `seed`.
Bytes random_bytes(std::size_t n, std::uint32_t seed);

// The records one after another, as the tape image holds them.
Bytes joined(const std::vector<Bytes>& records);

}  // namespace ferrite::test
