// The restored preparation: recordings as worn decks and sound cards give them, rebuilt from
// their edges, must decode to the exact bytes where the samples as they are do not.
#include "restore.hpp"

#include <gtest/gtest.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "level.hpp"
#include "reference.hpp"
#include "synth.hpp"

namespace ferrite::test {
namespace {

// An audio channel as it reaches restore(): at 44100 Hz, through libsoxr from any other rate,
// and scaled so that its peaks fill 0 to 255.
Bytes prepared(const Wave& wave) {
  std::vector<float> samples = wave.samples;
  if (wave.rate != samples_per_second) {
    samples.resize(static_cast<std::size_t>(
        std::ceil(static_cast<double>(wave.samples.size()) * samples_per_second / wave.rate)));
    std::size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_error_t error =
        soxr_oneshot(wave.rate, samples_per_second, 1, wave.samples.data(), wave.samples.size(),
                     nullptr, samples.data(), samples.size(), &done, &io, nullptr, nullptr);
    EXPECT_EQ(error, nullptr);
    samples.resize(done);
  }
  float peak = 0;
  for (const float s : samples) peak = std::max(peak, std::abs(s));
  Bytes pcm;
  pcm.reserve(samples.size());
  for (const float s : samples) {
    pcm.push_back(
        static_cast<std::uint8_t>(std::clamp(std::lround(127.5 + 127.5 * s / peak), 0L, 255L)));
  }
  return pcm;
}

// Cuts off the low end as a coupling capacitor does, and the top end as the head does.
std::function<void(Wave&)> deck(double low, double high = 5000) {
  return [=](Wave& w) {
    high_pass(w, low);
    low_pass(w, high);
  };
}

const std::vector<Bytes>& records() {
  static const std::vector<Bytes> r = {random_bytes(256, 1), random_bytes(1280, 2),
                                       random_bytes(300, 3)};
  return r;
}

struct Case {
  std::string name;
  double rate = 48000;
  Tape tape{};
  std::function<void(Wave&)> impair = [](Wave&) {};
  bool inverted = false;
};

Tape at_speed(double speed, double speed_end = 0) {
  Tape tape;
  tape.speed = speed;
  tape.speed_end = speed_end;
  return tape;
}

TEST(Restore, WornRecordingsDecodeToTheirExactBytes) {
  const Case cases[] = {
      {"high-pass 20 Hz", 48000, {}, deck(20)},
      {"high-pass 50 Hz", 48000, {}, deck(50)},
      {"high-pass 80 Hz", 48000, {}, deck(80)},
      {"high-pass 120 Hz", 48000, {}, deck(120)},
      {"high-pass 120 Hz at 44.1 kHz", 44100, {}, deck(120)},
      {"fade to a third",
       48000,
       {},
       [](Wave& w) {
         deck(60)(w);
         fade(w, 1.0 / 3);
       }},
      {"hum",
       48000,
       {},
       [](Wave& w) {
         deck(60)(w);
         hum(w, 50, 0.3);
       }},
      {"6 % fast", 48000, at_speed(1.06), deck(20)},
      {"6 % slow", 48000, at_speed(0.94), deck(20)},
      {"drift from 3 % slow to 3 % fast", 48000, at_speed(0.97, 1.03), deck(20)},
      {"clicks",
       48000,
       {},
       [](Wave& w) {
         deck(50)(w);
         clicks(w, 9, 1, 7);
       }},
      {"five times the clicks",
       48000,
       {},
       [](Wave& w) {
         deck(50)(w);
         clicks(w, 45, 1, 7);
       }},
      {"inverted",
       48000,
       {},
       [](Wave& w) {
         deck(80)(w);
         scale(w, -1);
       },
       true},
  };
  const Bytes bytes = joined(records());
  const std::string report = convert(synthesize(records()), 128).report;
  for (const Case& c : cases) {
    Wave wave = synthesize_wave(records(), c.tape, c.rate);
    c.impair(wave);
    const Restored restored = restore(prepared(wave));
    Bytes samples = restored.samples;
    if (c.inverted) {
      for (auto& s : samples) s = static_cast<std::uint8_t>(255 - s);
    }
    const Conversion got = convert(samples, 128);
    EXPECT_EQ(got.image == bytes, true) << c.name << ": " << got.image.size() << " bytes";
    EXPECT_EQ(got.report, report) << c.name;
    std::printf("%s: speed %.4f corrected %d\n", c.name.c_str(), restored.speed,
                restored.corrected);
  }
}

}  // namespace
}  // namespace ferrite::test
