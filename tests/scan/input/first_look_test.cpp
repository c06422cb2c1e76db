// The first look at the channels of a stereo recording, which the reader takes before it
// prepares them: a channel is left out only where the other plainly holds tape and it plainly
// holds none; a copy of the tape, however weak or worn, and anything in doubt are kept. The
// channels kept are prepared as they are where every channel is.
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

constexpr double bench_rate = 48000;

// Four records of 1280 bytes: some 21 s of tape, most of it records.
std::vector<Bytes> tape_records(std::size_t count = 4, std::size_t length = 1280) {
  std::vector<Bytes> records;
  for (std::size_t i = 0; i < count; ++i)
    records.push_back(random_bytes(length, static_cast<std::uint32_t>(10 + i)));
  return records;
}

Wave tape_wave(std::size_t count = 4, std::size_t length = 1280, double rate = bench_rate) {
  Tape tape;
  tape.jitter = 1;
  tape.speed = 1.01;
  Wave wave = synthesize_wave(tape_records(count, length), tape, rate);
  high_pass(wave, 40);
  low_pass(wave, 8000);
  return wave;
}

Wave white_noise(std::size_t length, double level, std::uint32_t seed, double rate = bench_rate) {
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

// The tape at a quarter of its level, deep in white noise: barely a record readable.
Wave deep_in_noise(const Wave& tape, std::uint32_t seed) {
  Wave w = tape;
  scale(w, 0.25);
  add(w, white_noise(w.samples.size(), 0.4, seed, tape.rate));
  return w;
}

// The channels the reader leaves out of a 16-bit file of `channels` (cut short to nine tenths,
// which has it read straight through, where asked), having held every channel it kept to what
// it prepares where it prepares them all.
std::vector<bool> left_out_of(const std::vector<Wave>& channels, int format = SF_FORMAT_WAV,
                              bool cut = false) {
  Bytes file = audio_file(channels, format | SF_FORMAT_PCM_16);
  if (cut) file = cut_short(file, file.size() * 9 / 10);
  const Recording looked = read_recording(file, "stereo.wav", Prepare::after_a_look);
  const Recording every = read_recording(file, "stereo.wav");
  EXPECT_EQ(looked.left_out.size(), channels.size());
  EXPECT_EQ(looked.channels.length(), every.channels.length());
  for (std::size_t c = 0; c < channels.size() && c < looked.left_out.size(); ++c) {
    EXPECT_EQ(looked.channels.holds(c), !looked.left_out[c]) << "channel " << c;
    if (looked.channels.holds(c)) {
      EXPECT_EQ(looked.channels.load(c), every.channels.load(c)) << "channel " << c;
    }
  }
  return looked.left_out;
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
         return Wave{t.rate, std::vector<float>(t.samples.size())};
       },
       true},
      {"silence, the card's own noise of a bit or two",
       [](const Wave& t) { return white_noise(t.samples.size(), 2.0 / 32768, 2); }, true},
      {"mains hum",
       [](const Wave& t) {
         Wave w{t.rate, std::vector<float>(t.samples.size())};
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
       [](const Wave& t) { return deep_in_noise(t, 5); }, false},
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

// At rates below, at and above 44100 Hz, where the look is taken after preparing, as it was
// weighed, and before on the file's own samples: a channel of noise beside the tape is left out,
// a second copy of the tape or a weak one deep in noise is kept, whichever side either is on and
// whether the file's frames are counted (WAV), claimed by its header (FLAC) or read straight
// through (a FLAC file cut short).
TEST(FirstLook, LeavesOutTheSameChannelsAtEveryRate) {
  const std::vector<Case> others = {
      {"white noise", [](const Wave& t) { return white_noise(t.samples.size(), 0.5, 11, t.rate); },
       true},
      {"the same tape (a mono deck)", [](const Wave& t) { return t; }, false},
      {"a weak copy under noise", [](const Wave& t) { return deep_in_noise(t, 12); }, false},
  };
  for (const double rate : {22050.0, 44100.0, 48000.0, 96000.0}) {
    const Wave tape = tape_wave(4, 1280, rate);
    for (const Case& o : others) {
      SCOPED_TRACE(o.name + " at " + std::to_string(static_cast<int>(rate)) + " Hz");
      const Wave other = o.other(tape);
      EXPECT_EQ(left_out_of({other, tape}), (std::vector<bool>{o.left_out, false}));
      EXPECT_EQ(left_out_of({tape, other}, SF_FORMAT_FLAC), (std::vector<bool>{false, o.left_out}));
      EXPECT_EQ(left_out_of({other, tape}, SF_FORMAT_FLAC, true),
                (std::vector<bool>{o.left_out, false}));
    }
  }
}

// A second of tape, a record of 256 bytes.
TEST(FirstLook, KeepsBothWhereTheTapeIsTooShortToBePlain) {
  const Wave tape = tape_wave(1, 256);
  EXPECT_EQ(left_out_of({white_noise(tape.samples.size(), 0.5, 7), tape}),
            (std::vector<bool>{false, false}));
}

// With the tape on either side: the channel kept is the last swept, and keeps its samples as
// prepared for the weighing and --pcm.
TEST(FirstLook, TheScanSweepsOnlyTheTapeAndReadsItAsBefore) {
  const Wave tape = tape_wave();
  const Wave noise = white_noise(tape.samples.size(), 0.5, 8);
  for (const std::size_t at : {0u, 1u}) {
    SCOPED_TRACE("the tape on channel " + std::to_string(at + 1));
    const Bytes file =
        audio_file(at == 0 ? std::vector<Wave>{tape, noise} : std::vector{noise, tape},
                   SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const Scan looked = scan(read_recording(file, "stereo.wav", Prepare::after_a_look),
                             [](std::size_t, std::size_t) {});
    EXPECT_EQ(looked.left_out, std::vector<std::size_t>{1 - at});
    ASSERT_TRUE(looked.chosen);
    EXPECT_EQ(looked.signal().channel, at);
    EXPECT_EQ(looked.image(), joined(tape_records()));
    EXPECT_EQ(looked.channel().plain.samples, read_recording(file, "").channels.load(at));
    // The table of every border reads and sweeps every channel.
    const Scan every = scan(
        read_recording(file, "stereo.wav"), [](std::size_t, std::size_t) {}, 0, Borders::every);
    EXPECT_TRUE(every.left_out.empty());
    EXPECT_EQ(every.image(), looked.image());
  }
}

}  // namespace
}  // namespace ferrite::test
