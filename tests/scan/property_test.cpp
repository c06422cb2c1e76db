// Tapes through the whole path, each worn its own way at random from a fixed seed: a speed off
// by up to 8 %, drift, wow and flutter, jittered cells, a high-pass up to 150 Hz, a low-pass
// down to 2.5 kHz, noise, clicks, a fade, gaps that hold their level or decay, and short damage
// somewhere along the tape: digital silence, a dropout, a lift-off or a burst of noise. Every
// record must come out either exact or not called good; how many images come out exact is
// printed.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "audio_file.hpp"
#include "process.hpp"
#include "synth.hpp"
#include "worn_tape.hpp"

namespace ferrite::test {
namespace {

struct Wear {
  Tape tape;
  double rate = 44100;
  double high_pass = 0, low_pass = 0, clicks = 0, fade = 1;
  // Short damage: none, silence, a dropout to a tenth, a lift-off, a burst; where along the
  // wave (a share of it) and for how long.
  int damage = 0;
  double damage_at = 0, damage_seconds = 0;

  std::string text() const {
    char line[400];
    std::snprintf(line, sizeof line,
                  "speed %.3f to %.3f, wow %.3f at %.1f Hz, flutter %.3f at %.1f Hz, cells "
                  "jittered %.3f, edges %.1f, amplitude %d offset %d noise %d, idle up to %d, "
                  "gap %d, %g Hz, high-pass %.0f Hz, low-pass %.0f Hz, clicks %.0f/s, fade to "
                  "%.2f, damage %d at %.2f for %.1f ms",
                  tape.speed, tape.speed_end == 0 ? tape.speed : tape.speed_end, tape.wow,
                  tape.wow_hertz, tape.flutter, tape.flutter_hertz, tape.cell_jitter, tape.jitter,
                  tape.amplitude, tape.offset, tape.noise, tape.most_idle_cells, tape.gap_cells,
                  rate, high_pass, low_pass, clicks, fade, damage, damage_at,
                  1000 * damage_seconds);
    return line;
  }
};

Wear wear_of(std::mt19937& random) {
  const auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution(low, high)(random);
  };
  const auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
  Wear w;
  w.tape = worn_tape(random);
  const double rates[] = {44100, 48000, 96000, 22050};
  w.rate = rates[std::uniform_int_distribution(0, 3)(random)];
  if (chance(0.7)) w.high_pass = uniform(0, 150);
  if (chance(0.5)) w.low_pass = uniform(2500, 8000);
  if (chance(0.3)) w.clicks = uniform(1, 20);
  if (chance(0.2)) w.fade = uniform(0.4, 0.9);
  if (chance(0.4)) {
    w.damage = std::uniform_int_distribution(1, 4)(random);
    w.damage_at = uniform(0.05, 0.95);
    // A dropout to a tenth is caught from 5 ms on; shorter ones can hide in a long run's droop.
    w.damage_seconds = uniform(w.damage == 2 ? 0.005 : 0.0005, 0.03);
  }
  return w;
}

TEST(Property, EveryRecordIsExactOrNotCalledGood) {
  constexpr int tapes = 200;
  std::mt19937 random{2026};
  const TempDir dir;
  int exact = 0;
  std::string worn;
  for (int i = 0; i < tapes; ++i) {
    const Wear w = wear_of(random);
    const std::size_t sizes[] = {1280, 256, 1024};
    std::vector<Bytes> records;
    const int count = 1 + static_cast<int>(random() % 3);
    for (int r = 0; r < count; ++r) {
      records.push_back(random_bytes(sizes[random() % 3], static_cast<std::uint32_t>(random())));
    }
    Wave wave = synthesize_wave(records, w.tape, w.rate);
    if (w.high_pass > 0) high_pass(wave, w.high_pass);
    if (w.low_pass > 0) low_pass(wave, w.low_pass);
    if (w.fade != 1) fade(wave, w.fade);
    if (w.clicks > 0) clicks(wave, w.clicks, 0.9, w.tape.seed + 1);
    const double when = w.damage_at * static_cast<double>(wave.samples.size()) / wave.rate;
    switch (w.damage) {
      case 1:
        dropout(wave, when, w.damage_seconds);
        break;
      case 2:
        fade_out(wave, when, w.damage_seconds, 0.1);
        break;
      case 3:
        lift_off(wave, when, w.damage_seconds, 1200, 5);
        break;
      case 4:
        burst(wave, when, w.damage_seconds, 0.9, w.tape.seed + 2);
        break;
    }
    write_audio_file(dir / "tape.wav", {wave}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::remove((dir / "tape.cas").c_str());
    std::remove((dir / "map.csv").c_str());
    const Outcome o = run(
        {FERRITE_SCAN_BINARY, dir / "tape.wav", "-o", dir / "tape.cas", "--map", dir / "map.csv"});
    const Bytes image = o.status == 0 || o.status == 3 ? read_file(dir / "tape.cas") : Bytes{};
    const Bytes csv = o.status == 0 || o.status == 3 ? read_file(dir / "map.csv") : Bytes{};
    std::istringstream rows{std::string(csv.begin(), csv.end())};
    std::string row;
    std::getline(rows, row);
    std::size_t at = 0;
    while (std::getline(rows, row)) {
      std::vector<std::string> fields;
      std::istringstream in{row};
      for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
      const std::size_t bytes = std::stoull(fields.at(3));
      const Bytes record(
          image.begin() + static_cast<std::ptrdiff_t>(at),
          image.begin() + static_cast<std::ptrdiff_t>(std::min(image.size(), at + bytes)));
      at += bytes;
      if (fields.at(4) != "accepted") continue;
      EXPECT_NE(std::find(records.begin(), records.end(), record), records.end())
          << "tape " << i << " (" << w.text() << "): record " << fields[0]
          << " is called accepted with wrong bytes\n"
          << o.out;
    }
    if (image == joined(records)) {
      ++exact;
    } else {
      worn += "  tape " + std::to_string(i) + ": " + w.text() + "\n";
    }
  }
  std::printf("%d of %d images exact; the others:\n%s", exact, tapes, worn.c_str());
}

}  // namespace
}  // namespace ferrite::test
