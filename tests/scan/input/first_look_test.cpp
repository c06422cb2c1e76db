// The first look at the channels of a stereo recording: a channel is left out only where the
// other plainly holds tape and it plainly holds none; a copy of the tape, however weak or worn,
// and anything in doubt are kept.
#include "scan/input/first_look.hpp"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "audio_file.hpp"
#include "reference.hpp"
#include "scan/input/recording.hpp"
#include "scan/pipeline/scan.hpp"
#include "synth.hpp"

namespace ferrite::test {
namespace {

constexpr double rate = 48000;

// Four records of 1280 bytes: some 21 s of tape, most of it records.
std::vector<Bytes> tape_records(std::size_t count = 4, std::size_t length = 1280) {
  std::vector<Bytes> records;
  for (std::size_t i = 0; i < count; ++i)
    records.push_back(random_bytes(length, static_cast<std::uint32_t>(10 + i)));
  return records;
}

Wave tape_wave(std::size_t count = 4, std::size_t length = 1280) {
  Tape tape;
  tape.jitter = 1;
  tape.speed = 1.01;
  Wave wave = synthesize_wave(tape_records(count, length), tape, rate);
  high_pass(wave, 40);
  low_pass(wave, 8000);
  return wave;
}

Wave white_noise(std::size_t length, double level, std::uint32_t seed) {
  Wave wave{rate, std::vector<float>(length)};
  std::mt19937 random{seed};
  std::uniform_real_distribution<float> noise{static_cast<float>(-level),
                                              static_cast<float>(level)};
  for (float& s : wave.samples) s = noise(random);
  return wave;
}

void add(Wave& to, const Wave& other) {
  for (std::size_t i = 0; i < to.samples.size() && i < other.samples.size(); ++i) {
    to.samples[i] += other.samples[i];
  }
}

std::vector<bool> left_out_of(const std::vector<Wave>& channels) {
  const Bytes file = audio_file(channels, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const Recording recording = read_recording(file, "stereo.wav");
  return input::left_out(recording.channels, 0);
}

struct Case {
  std::string name;
  // The channel beside the tape, made from the tape's own wave.
  std::function<Wave(const Wave&)> other;
  bool left_out;
};

TEST(FirstLook, LeavesOutOnlyAChannelThatPlainlyHoldsNoTape) {
  const std::vector<Case> cases = {
      {"white noise", [](const Wave& t) { return white_noise(t.samples.size(), 0.5, 1); }, true},
      {"digital silence",
       [](const Wave& t) {
         return Wave{rate, std::vector<float>(t.samples.size())};
       },
       true},
      {"silence, the card's own noise of a bit or two",
       [](const Wave& t) { return white_noise(t.samples.size(), 2.0 / 32768, 2); }, true},
      {"mains hum",
       [](const Wave& t) {
         Wave w{rate, std::vector<float>(t.samples.size())};
         hum(w, 50, 0.3);
         return w;
       },
       true},
      {"the same tape (a mono deck)", [](const Wave& t) { return t; }, false},
      {"a copy 30 dB weaker over the card's noise",
       [](const Wave& t) {
         Wave w = t;
         scale(w, 0.03);
         add(w, white_noise(w.samples.size(), 0.003, 3));
         return w;
       },
       false},
      {"a worn copy: its top end lost, fading, dropouts and hum",
       [](const Wave& t) {
         Wave w = t;
         low_pass(w, 2500);
         fade(w, 0.2);
         for (double at = 2; at < 20; at += 3) fade_out(w, at, 0.05, 0.1);
         hum(w, 50, 0.2);
         add(w, white_noise(w.samples.size(), 0.05, 4));
         return w;
       },
       false},
      {"the tape deep in white noise, barely a record readable",
       [](const Wave& t) {
         Wave w = t;
         scale(w, 0.25);
         add(w, white_noise(w.samples.size(), 0.4, 5));
         return w;
       },
       false},
      {"noise filtered down to the cells' frequencies, in doubt",
       [](const Wave& t) {
         Wave w = white_noise(t.samples.size(), 0.5, 6);
         low_pass(w, 1200);
         return w;
       },
       false},
  };
  const Wave tape = tape_wave();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Wave other = c.other(tape);
    EXPECT_EQ(left_out_of({other, tape}), (std::vector<bool>{c.left_out, false}));
    EXPECT_EQ(left_out_of({tape, other}), (std::vector<bool>{false, c.left_out}));
  }
}

// A second of tape, a record of 256 bytes.
TEST(FirstLook, KeepsBothWhereTheTapeIsTooShortToBePlain) {
  const Wave tape = tape_wave(1, 256);
  EXPECT_EQ(left_out_of({white_noise(tape.samples.size(), 0.5, 7), tape}),
            (std::vector<bool>{false, false}));
}

TEST(FirstLook, TheScanSweepsOnlyTheTapeAndReadsItAsBefore) {
  const Wave tape = tape_wave();
  const Bytes file = audio_file({white_noise(tape.samples.size(), 0.5, 8), tape},
                                SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const Scan looked = scan(read_recording(file, "stereo.wav"), [](std::size_t, std::size_t) {});
  EXPECT_EQ(looked.left_out, std::vector<std::size_t>{0});
  ASSERT_TRUE(looked.chosen);
  EXPECT_EQ(looked.signal().channel, 1u);
  EXPECT_EQ(looked.decode.image, joined(tape_records()));
  // The table of every border sweeps every channel.
  const Scan every = scan(
      read_recording(file, "stereo.wav"), [](std::size_t, std::size_t) {}, 0, Borders::every);
  EXPECT_TRUE(every.left_out.empty());
  EXPECT_EQ(every.decode.image, looked.decode.image);
}

}  // namespace
}  // namespace ferrite::test
