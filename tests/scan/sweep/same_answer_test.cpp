// The scan that decodes only the borders whose cells differ against the one that decodes every
// border: the same sweeps, setting, map, statuses, evidence, image and table, on tapes worn
// every way the synthesizer wears them, on random tapes, on the example and on the field
// recordings beside the project.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "audio_file.hpp"
#include "scan/input/recording.hpp"
#include "scan/pipeline/scan.hpp"
#include "scan/show/report.hpp"
#include "scan/sweep/same_cells.hpp"
#include "synth.hpp"
#include "worn_tape.hpp"

namespace ferrite::test {
namespace {

namespace fs = std::filesystem;

std::string table_text(const Scan& scan) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  print_table(out, scan, true);
  std::fclose(out);
  std::string table{text, size};
  std::free(text);
  return table;
}

std::size_t decodes(const Scan& scan) {
  std::size_t n = 0;
  for (const Channel& c : scan.channels) {
    for (const Signal* s : {&c.plain, &c.restored}) {
      n += static_cast<std::size_t>(std::ranges::count(s->sweep.decoded, true));
    }
  }
  return n;
}

// Holds the scan of `file` decoding only the borders it needs to the one decoding all of them;
// gives the borders each decoded.
std::pair<std::size_t, std::size_t> expect_same_answer(const Bytes& file, const std::string& name) {
  SCOPED_TRACE(name);
  const auto nothing = [](std::size_t, std::size_t) {};
  const Scan every = scan(read_recording(file, name), nothing, 0, Borders::every);
  const Scan needed = scan(read_recording(file, name), nothing, 0, Borders::as_needed);
  const std::pair counted{decodes(every), decodes(needed)};
  std::printf("%s: %zu borders decoded of %zu\n", name.c_str(), counted.second, counted.first);
  EXPECT_EQ(every.channels.size(), needed.channels.size());
  if (every.channels.size() != needed.channels.size()) return counted;
  // The table of every border sweeps every channel; the other sweep leaves out a channel that
  // plainly holds no tape, and only the channels it sweeps are compared.
  EXPECT_TRUE(every.left_out.empty());
  for (std::size_t i = 0; i < every.channels.size(); ++i) {
    if (std::ranges::count(needed.left_out, i) > 0) continue;
    for (const Preparation p : {Preparation::plain, Preparation::restored}) {
      const Sweep &a = every.channels[i].signal(p).sweep, &b = needed.channels[i].signal(p).sweep;
      EXPECT_EQ(a.counts, b.counts) << "channel " << i;
    }
  }
  // The scan lets the fingerprints go once the records are weighed: those of the signals it
  // keeps, swept again both ways.
  for (const Channel& c : needed.channels) {
    for (const Signal* s : {&c.plain, &c.restored}) {
      if (s->samples.empty()) continue;
      const Sweep a = sweep(s->samples, nothing, 0, Borders::every);
      const Sweep b = sweep(s->samples, nothing, 0, Borders::as_needed);
      EXPECT_EQ(a.counts, b.counts) << "channel " << c.plain.channel;
      for (const Polarity polarity : {as_recorded, inverted}) {
        for (int border = first_border; border <= last_border; ++border) {
          EXPECT_TRUE(std::ranges::equal(a.found(polarity, border), b.found(polarity, border)))
              << "channel " << c.plain.channel << ", border " << border;
        }
      }
    }
  }
  EXPECT_EQ(every.chosen, needed.chosen);
  if (needed.left_out.empty()) {
    EXPECT_EQ(table_text(every), table_text(needed));
  }
  if (!every.chosen || every.chosen != needed.chosen) return counted;
  const Choice &c = *every.signal().choice, &d = *needed.signal().choice;
  EXPECT_EQ(std::tie(c.polarity, c.border, c.from, c.to),
            std::tie(d.polarity, d.border, d.from, d.to));
  EXPECT_EQ(setting_text(every), setting_text(needed));
  EXPECT_EQ(every.records.size(), needed.records.size());
  if (every.records.size() != needed.records.size()) return counted;
  for (std::size_t i = 0; i < every.records.size(); ++i) {
    const ScanRecord &x = every.records[i], &y = needed.records[i];
    EXPECT_EQ(x.status, y.status) << "record " << i + 1;
    EXPECT_EQ(x.length, y.length) << "record " << i + 1;
    EXPECT_EQ(x.bytes, y.bytes) << "record " << i + 1;
    EXPECT_EQ(x.read_elsewhere, y.read_elsewhere) << "record " << i + 1;
    EXPECT_EQ(x.disputed_by_polarity, y.disputed_by_polarity) << "record " << i + 1;
    const RecordEvidence &e = x.evidence, &f = y.evidence;
    EXPECT_EQ(e.readings.size(), f.readings.size()) << "record " << i + 1;
    if (e.readings.size() != f.readings.size()) continue;
    for (std::size_t k = 0; k < e.readings.size(); ++k) {
      const WeighedReading &r = e.readings[k], &s = f.readings[k];
      EXPECT_EQ(std::tie(r.length, r.hash, r.from, r.to, r.restored, r.margin),
                std::tie(s.length, s.hash, s.from, s.to, s.restored, s.margin));
    }
    EXPECT_EQ(e.border, f.border) << "record " << i + 1;
  }
  return counted;
}

// Samples at 200, then `edge`, a run of `run` samples at 50 and samples at 200 again.
Bytes pulse(const Bytes& edge, std::size_t run) {
  Bytes samples(60 + edge.size() + run + 60, 200);
  std::ranges::copy(edge, samples.begin() + 60);
  std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(60 + edge.size()), run, 50);
  return samples;
}

TEST(SameCells, HoldsOnlyWhereEveryBorderBetweenGivesTheSameCells) {
  const struct {
    const char* what;
    Bytes samples;
    int low, high;
    bool same;
  } cases[] = {
      {"a step", pulse({}, 40), 51, 200, true},
      {"a slope", pulse({180, 160, 140, 120}, 40), 60, 190, true},
      // At 130 the samples fall below the border, rise above it and fall again.
      {"a wobble in the slope", pulse({150, 120, 140}, 40), 100, 180, false},
      {"above the wobble", pulse({150, 120, 140}, 40), 145, 180, true},
      // The run is 27 samples long below 121 (a cell) and 28 from there on (two).
      {"a run that takes a cell more", pulse({180, 160, 140, 120}, 27), 100, 130, false},
      {"the same run beyond that", pulse({180, 160, 140, 120}, 27), 121, 190, true},
      // A sample of 150 in the run splits it below 151.
      {"a spike",
       [] {
         Bytes samples = pulse({}, 40);
         samples[80] = 150;
         return samples;
       }(),
       100, 200, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_cells(c.samples, c.low, c.high), c.same) << c.what;
  }
  // Where the slope crosses each border between, and its edge at the two borders.
  const Bytes slope = pulse({180, 160, 140, 120}, 40);
  EXPECT_EQ(edge_at(slope, 64, 60, 150, true), 62u);
  EXPECT_EQ(edge_at(slope, 64, 60, 181, true), 60u);
  EXPECT_EQ(edge_at(slope, 64, 60, 100, true), 64u);
}

Bytes wav_of(const Wave& wave) {
  return audio_file({wave}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

TEST(SameAnswer, OnTapesWornEveryWay) {
  const std::vector<Bytes> records = {random_bytes(1280, 1), random_bytes(256, 2),
                                      random_bytes(1024, 3)};
  const Tape clean;
  Tape noisy;
  noisy.noise = 40;
  noisy.jitter = 1;
  Tape quiet;
  quiet.amplitude = 12;
  quiet.noise = 3;
  Tape off_speed;
  off_speed.speed = 1.07;
  off_speed.speed_end = 0.95;
  off_speed.wow = 0.01;
  off_speed.wow_hertz = 1;
  Tape idle;
  idle.most_idle_cells = 3;
  idle.cell_jitter = 0.03;
  idle.offset = 20;
  const struct {
    const char* name;
    const Tape& tape;
  } raw[] = {{"clean", clean},
             {"noisy", noisy},
             {"quiet", quiet},
             {"off speed", off_speed},
             {"idle cells", idle}};
  for (const auto& [name, tape] : raw) expect_same_answer(synthesize(records, tape), name);

  // Through a deck and a sound card, as an audio file.
  // Edges that a low-pass spreads over every value between the levels, each a slope of its own:
  // most borders give the same cells as their neighbours.
  Wave smooth = synthesize_wave(records, clean, 44100);
  low_pass(smooth, 4000);
  high_pass(smooth, 30);
  const auto [all, needed] = expect_same_answer(wav_of(smooth), "smooth edges");
  EXPECT_LT(needed, all);
  Wave decayed = synthesize_wave(records, noisy, 48000);
  high_pass(decayed, 120);
  low_pass(decayed, 3000);
  expect_same_answer(wav_of(decayed), "high-passed and low-passed");
  Wave clicked = synthesize_wave(records, clean, 44100);
  clicks(clicked, 20, 0.9, 7);
  fade(clicked, 0.4);
  hum(clicked, 50, 0.05);
  expect_same_answer(wav_of(clicked), "clicks, a fade and hum");
  Wave dropped = synthesize_wave(records, clean, 44100);
  dropout(dropped, 0.3, 0.05);
  expect_same_answer(wav_of(dropped), "a dropout");
  Wave inverted = synthesize_wave(records, noisy, 44100);
  scale(inverted, -1);
  expect_same_answer(wav_of(inverted), "inverted");
  // Two channels: hiss beside the tape.
  Tape hiss;
  hiss.noise = 60;
  expect_same_answer(
      audio_file({synthesize_wave({}, hiss, 44100), synthesize_wave(records, noisy, 44100)},
                 SF_FORMAT_WAV | SF_FORMAT_PCM_16),
      "hiss beside the tape");
  expect_same_answer(Bytes(100000, 128), "silence");
  expect_same_answer(random_bytes(200000, 9), "noise");
}

TEST(SameAnswer, OnRandomTapes) {
  std::mt19937 random{17};
  const auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution(low, high)(random);
  };
  // Louder noise and lower levels than the property test's tapes, at a steady speed.
  const WearLimits limits{.speed = 0.07,
                          .least_amplitude = 20,
                          .most_noise = 50,
                          .most_gap_cells = 400,
                          .changing = false};
  for (int i = 0; i < 12; ++i) {
    const Tape t = worn_tape(random, limits);
    std::vector<Bytes> records;
    for (int r = static_cast<int>(uniform(1, 5)); r > 0; --r) {
      const std::size_t sizes[] = {256, 1024, 1280};
      records.push_back(random_bytes(sizes[random() % 3], static_cast<std::uint32_t>(random())));
    }
    Wave wave = synthesize_wave(records, t, 44100);
    if (uniform(0, 1) < 0.5) high_pass(wave, uniform(0, 150));
    expect_same_answer(to_pcm(wave), "random tape " + std::to_string(i));
  }
}

Bytes contents(const fs::path& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  Bytes bytes;
  for (int c; (c = std::fgetc(in)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(c));
  std::fclose(in);
  return bytes;
}

TEST(SameAnswer, OnTheExample) {
  expect_same_answer(contents(fs::path(FERRITE_EXAMPLES) / "demo.pcm"), "demo.pcm");
}

TEST(SameAnswer, OnTheFieldRecordings) {
  const fs::path field = FERRITE_FIELD_DIR;
  if (!fs::is_directory(field)) GTEST_SKIP() << "no field recordings at " << field;
  for (const auto& entry : fs::recursive_directory_iterator(field)) {
    const fs::path& path = entry.path();
    if (!entry.is_regular_file() || path.extension() == ".cas" || path.extension() == ".md")
      continue;
    expect_same_answer(contents(path), path.string());
  }
}

}  // namespace
}  // namespace ferrite::test
