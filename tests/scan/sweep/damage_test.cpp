// The damage finder: each kind of damage put into one record of a tape is found once, where it
// was put, and a record that is only worn (a weak low end, jitter, hiss all along) shows none.
#include "scan/sweep/damage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ferrite/level.hpp"
#include "synth.hpp"

namespace ferrite {
namespace {

using test::Wave;

constexpr double rate = samples_per_second;
// Inside the one record of the tape below, well away from its ends.
constexpr double at = 0.15;

std::size_t sample_at(double seconds) {
  return static_cast<std::size_t>(seconds * rate);
}

// A record of random bytes and runs of 0x00 and 0xff, the longest runs a record holds, on a tape
// with jitter and hiss of up to `noise`; where `coupled`, a coupling capacitor lets every long
// run droop towards the centre, else it holds its level flat.
Wave worn_tape(int noise, bool coupled) {
  std::vector<std::uint8_t> record = test::random_bytes(768, 7);
  record.insert(record.begin() + 300, 40, 0x00);
  record.insert(record.begin() + 500, 40, 0xff);
  test::Tape tape;
  tape.jitter = 0.5;
  tape.noise = noise;
  Wave wave = test::synthesize_wave({record}, tape, rate);
  if (coupled) test::high_pass(wave, 80);
  return wave;
}

// The record's span: after the leader, before the gap.
Span record_of(const Wave& wave) {
  const test::Tape tape;
  return {static_cast<std::uint64_t>(tape.lead_cells * samples_per_cell),
          wave.samples.size() - static_cast<std::uint64_t>(tape.gap_cells * samples_per_cell)};
}

void over(Wave& wave, double from, double seconds, const std::function<void(float&)>& change) {
  for (std::size_t i = sample_at(from); i < sample_at(from + seconds); ++i) change(wave.samples[i]);
}

// A click against the level it sits on, where its neighbours lie on one level.
void click_at(Wave& wave, double seconds) {
  std::size_t i = sample_at(seconds);
  while ((wave.samples[i - 1] > 0) != (wave.samples[i + 1] > 0)) i += 9;
  wave.samples[i] = wave.samples[i] > 0 ? -1.0f : 1.0f;
}

TEST(Damage, EachKindIsFoundOnceWhereItLies) {
  std::mt19937 random{3};
  std::uniform_real_distribution<float> full_scale{-1, 1};
  const struct {
    std::string name;
    int noise;
    bool coupled;
    std::function<void(Wave&)> damage;
    // The damage expected, and where it was put in seconds; none for a record only worn.
    std::vector<DamageKind> kinds;
    std::vector<std::pair<double, double>> spans;
  } cases[] = {
      {"worn only", 0, true, [](Wave&) {}, {}, {}},
      {"levels held flat", 0, false, [](Wave&) {}, {}, {}},
      {"hiss all along", 80, true, [](Wave&) {}, {}, {}},
      {"dropout to a fifth",
       0,
       true,
       [](Wave& w) { over(w, at, 0.020, [](float& s) { s *= 0.2f; }); },
       {DamageKind::dropout},
       {{at, at + 0.020}}},
      {"digital silence",
       0,
       true,
       [](Wave& w) { over(w, at, 0.003, [](float& s) { s = 0; }); },
       {DamageKind::dropout},
       {{at, at + 0.003}}},
      {"burst of noise",
       0,
       true,
       [&](Wave& w) { over(w, at, 0.002, [&](float& s) { s = full_scale(random); }); },
       {DamageKind::noise},
       {{at, at + 0.002}}},
      {"clicks, one in the leader left out",
       0,
       true,
       [](Wave& w) {
         w.samples[sample_at(0.1) / 10] = 1.0f;
         for (const double t : {0.05, 0.1, 0.2, 0.21}) click_at(w, t);
       },
       {DamageKind::click, DamageKind::click, DamageKind::click, DamageKind::click},
       {{0.05, 0.051}, {0.1, 0.101}, {0.2, 0.201}, {0.21, 0.211}}},
  };
  for (const auto& c : cases) {
    Wave wave = worn_tape(c.noise, c.coupled);
    c.damage(wave);
    const std::vector<std::uint8_t> samples = test::to_pcm(wave);
    const Span record = record_of(wave);
    const std::vector<Damage> found =
        shown_damage(find_damage(samples, std::span{&record, 1}, 0, 255));
    ASSERT_EQ(found.size(), c.kinds.size())
        << c.name << ": first " << (found.empty() ? "none" : damage_name(found[0].kind));
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].kind, c.kinds[i]) << c.name;
      // Within a window of the time it was put at.
      // Over most of where it was put, and no further out than a swing window.
      const double start = static_cast<double>(found[i].start) / rate;
      const double end = static_cast<double>(found[i].end) / rate;
      const auto [from, to] = c.spans[i];
      constexpr double window = 256 / rate;
      EXPECT_GE(start, from - window) << c.name;
      EXPECT_LE(end, to + window) << c.name;
      EXPECT_GE(std::min(end, to) - std::max(start, from), std::min(end - start, to - from) / 2)
          << c.name;
    }
  }
}

TEST(Damage, ARecordTooShortOrOutsideTheSamplesGivesNone) {
  const std::vector<std::uint8_t> samples(1000, 128);
  const Span records[] = {{10, 20}, {900, 5000}, {6000, 7000}};
  for (const RecordDamage& r : find_damage(samples, records, 0, 255)) {
    EXPECT_TRUE(r.shown.empty());
    EXPECT_TRUE(r.faults.empty());
  }
}

}  // namespace
}  // namespace ferrite
