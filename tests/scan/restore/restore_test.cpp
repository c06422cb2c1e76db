// The restored preparation: recordings as worn decks and sound cards give them, rebuilt from
// their edges, must decode to their exact bytes where the samples as they are do not. The
// restored samples hold two levels, 0 and 255, so every border from 1 to 255 reads them alike;
// the tests read them at 128, as recorded, or inverted (255 - s) for a tape recorded inverted.
#include "scan/restore/restore.hpp"

#include <gtest/gtest.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ferrite/level.hpp"
#include "reference.hpp"
#include "scan/restore/edge_list.hpp"
#include "synth.hpp"

namespace ferrite::test {
namespace {

constexpr int border = 128;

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

Bytes inverted(Bytes samples) {
  for (auto& s : samples) s = static_cast<std::uint8_t>(255 - s);
  return samples;
}

using Impairment = std::function<void(Wave&)>;

// Cuts off the low end as a coupling capacitor or a weak deck does, and the top end as the
// head does.
Impairment deck(double low) {
  return [=](Wave& w) {
    high_pass(w, low);
    low_pass(w, 5000);
  };
}

Impairment then(Impairment first, Impairment second) {
  return [=](Wave& w) {
    first(w);
    second(w);
  };
}

std::vector<Bytes> records(int last = -1) {
  std::vector<Bytes> r = {random_bytes(256, 1), random_bytes(1280, 2), random_bytes(300, 3)};
  if (last >= 0) {
    for (Bytes& record : r) record.back() = static_cast<std::uint8_t>(last);
  }
  return r;
}

Tape at_speed(double speed, double speed_end = 0) {
  Tape tape;
  tape.speed = speed;
  tape.speed_end = speed_end;
  return tape;
}

// White noise of up to `noise` in the tape's amplitude of 100, and a sample of jitter.
Tape hissing(int noise, double speed) {
  Tape tape = at_speed(speed);
  tape.noise = noise;
  tape.jitter = 1;
  return tape;
}

struct Worn {
  std::string name;
  double rate;
  Tape tape;
  Impairment impair;
  bool inverted = false;
  // Overrides the last byte of every record.
  int last = -1;
};

TEST(Restore, WornRecordingsDecodeToTheirExactBytes) {
  const Worn cases[] = {
      {"high-pass 20 Hz", 48000, {}, deck(20)},
      {"high-pass 50 Hz", 48000, {}, deck(50)},
      {"high-pass 80 Hz", 48000, {}, deck(80)},
      {"high-pass 120 Hz", 48000, {}, deck(120)},
      {"high-pass 120 Hz at 44.1 kHz", 44100, {}, deck(120)},
      {"a fade to a third", 48000, {}, then(deck(60), [](Wave& w) { fade(w, 1.0 / 3); })},
      {"hum", 48000, {}, then(deck(60), [](Wave& w) { hum(w, 50, 0.3); })},
      {"6 % fast", 48000, at_speed(1.06), deck(50)},
      {"6 % slow", 48000, at_speed(0.94), deck(50)},
      {"drifting from 3 % slow to 3 % fast", 48000, at_speed(0.97, 1.03), deck(50)},
      {"nine clicks a second", 48000, {}, then(deck(50), [](Wave& w) { clicks(w, 9, 1, 7); })},
      {"45 clicks a second", 48000, {}, then(deck(50), [](Wave& w) { clicks(w, 45, 1, 7); })},
      {"45 clicks a second at 44.1 kHz",
       44100,
       {},
       then(deck(50), [](Wave& w) { clicks(w, 45, 1, 7); })},
      // A click of one sample lasts three or four once brought to 44.1 kHz, and on a quiet tape
      // it stands higher than the edges.
      {"45 clicks a second on a quiet tape at 22.05 kHz", 22050, Tape{.amplitude = 60},
       then(deck(50), [](Wave& w) { clicks(w, 45, 1, 7); })},
      {"clicks on a tape 6 % fast", 48000, at_speed(1.06),
       then(deck(120), [](Wave& w) { clicks(w, 45, 1, 8); })},
      {"records that end in 0x80", 48000, {}, deck(80), false, 0x80},
      {"records that end in 0xff", 48000, {}, deck(80), false, 0xff},
      {"inverted", 48000, {}, then(deck(80), [](Wave& w) { scale(w, -1); }), true},
      {"hiss of 40 in 100 on a tape 1 % fast", 44100, hissing(40, 1.01), [](Wave&) {}},
  };
  for (const Worn& c : cases) {
    const std::vector<Bytes> tape_records = records(c.last);
    Wave wave = synthesize_wave(tape_records, c.tape, c.rate);
    c.impair(wave);
    const Bytes samples = prepared(wave);
    const Restored restored = restore(samples);
    const Conversion got =
        convert(c.inverted ? inverted(restored.samples) : restored.samples, border);
    EXPECT_TRUE(got.image == joined(tape_records))
        << c.name << ": " << got.image.size() << " bytes";
    EXPECT_EQ(got.report, convert(synthesize(tape_records), border).report) << c.name;
    // The stages treat both directions alike, to the sample.
    EXPECT_EQ(restore(inverted(samples)).samples, inverted(restored.samples)) << c.name;
  }
}

// The tape through the low end of a deck, the top end of its head and then `after`, at 48 kHz,
// restored and read by the converter at its default border.
Bytes round_trip(const std::vector<Bytes>& tape_records, const Tape& tape, double low_end,
                 const Impairment& after) {
  Wave wave = synthesize_wave(tape_records, tape, 48000);
  if (low_end > 0) high_pass(wave, low_end);
  low_pass(wave, 5000);
  after(wave);
  return convert(restore(prepared(wave)).samples, default_border).image;
}

// The leader and the gaps hold the 0-cell level, decay part of the way towards the centre, or
// reach it, as the low end of the deck lets them; whatever else the tape and the deck do, every
// record restores right, the first as well as the others.
TEST(Restore, EveryShapeOfGapRestoresRightFromTheLeaderOn) {
  const struct {
    std::string name;
    double low_end;
    int gap_cells;
  } gaps[] = {
      {"gaps holding the 0-cell level", 0, 40},
      {"gaps decaying part of the way through 20 Hz", 20, 40},
      {"gaps decaying part of the way through 40 Hz", 40, 40},
      {"gaps of a second reaching the centre through 20 Hz", 20, cells_per_second},
      {"gaps reaching the centre through 80 Hz", 80, 40},
      {"gaps reaching the centre through 150 Hz", 150, 40},
  };
  const auto nothing = [](Wave&) {};
  const auto clicked = [](Wave& w) { clicks(w, 15, 1, 9); };
  // A sound card's full scale: after a gap that decayed to the centre, the step into the start
  // cell clips and stands lower than the full edges, and so do the first few after it.
  const auto full_scale = [](Wave& w) {
    for (float& s : w.samples) s = std::clamp(s, -1.0f, 1.0f);
  };
  // Inside a record too, after a long run that decayed to the centre: on a slow tape the full
  // edges on either side of the clipped step lie farther apart than any run.
  const auto overdriven = [=](Wave& w) {
    scale(w, 1.4);
    full_scale(w);
  };
  const struct {
    std::string name;
    Tape tape;
    Impairment after;
  } wear[] = {
      {"a clean tape", {}, nothing},
      {"levels off the centre", {.offset = 25}, nothing},
      {"cells jittered by 3 %", {.cell_jitter = 0.03}, nothing},
      {"wow of 2 % at 0.5 Hz, flutter of 0.2 % at 10 Hz",
       {.wow = 0.02, .wow_hertz = 0.5, .flutter = 0.002, .flutter_hertz = 10},
       nothing},
      {"wow of 0.5 % at 3 Hz, flutter of 1 % at 7 Hz",
       {.wow = 0.005, .wow_hertz = 3, .flutter = 0.01, .flutter_hertz = 7},
       nothing},
      {"one or two idle 0-cells after a byte", {.most_idle_cells = 2}, nothing},
      {"15 clicks a second to full scale", {}, clicked},
      {"loud levels off the centre, clipped at full scale",
       {.amplitude = 120, .offset = -8},
       full_scale},
      {"an input driven beyond full scale on a tape 6 % slow",
       {.speed = 0.94, .offset = -8},
       overdriven},
      {"6 % fast", {.speed = 1.06}, nothing},
      {"6 % slow", {.speed = 0.94}, nothing},
      {"all of it on a tape 6 % slow",
       {.most_idle_cells = 2,
        .speed = 0.94,
        .wow = 0.01,
        .wow_hertz = 0.8,
        .flutter = 0.003,
        .flutter_hertz = 9,
        .cell_jitter = 0.03,
        .offset = 25},
       clicked},
  };
  const std::vector<Bytes> tape_records = records();
  for (const auto& gap : gaps) {
    for (const auto& w : wear) {
      Tape tape = w.tape;
      tape.lead_cells = tape.gap_cells = gap.gap_cells;
      const Bytes image = round_trip(tape_records, tape, gap.low_end, w.after);
      EXPECT_TRUE(image == joined(tape_records))
          << gap.name << ", " << w.name << ": " << image.size() << " bytes";
    }
  }
}

// The failure the restored preparation is for: through a weak low end every long run droops
// across any fixed border, and the lengths still fit while the bytes do not. A run decays
// towards the centre, not across it, so through a gentler low end (up to some 180 Hz) a few
// borders next to the centre still read the bytes.
TEST(Restore, PlainSamplesThroughAWeakLowEndDecodeWrongAtEveryBorder) {
  Wave wave = synthesize_wave(records(), {}, 48000);
  deck(250)(wave);
  const Bytes samples = prepared(wave);
  const Bytes bytes = joined(records());
  for (int b = 1; b <= 255; ++b) {
    EXPECT_NE(convert(samples, b).image, bytes) << "border " << b;
    EXPECT_NE(convert(inverted(samples), b).image, bytes) << "border " << b << ", inverted";
  }
  EXPECT_EQ(convert(restore(samples).samples, border).image, bytes);
}

Tape with(void (*change)(Tape&)) {
  Tape tape;
  change(tape);
  return tape;
}

// A recording that needs no restoring is restored to what the converter reads in it already.
TEST(Restore, CleanRecordingsDecodeAsThePlainOnesDo) {
  const struct {
    std::string name;
    std::vector<Bytes> records;
    Tape tape;
  } cases[] = {
      {"records", records(), {}},
      {"one byte", {{0x00}}, {}},
      {"no lead-in", records(), with([](Tape& t) { t.lead_cells = 0; })},
      {"the shortest gap", records(0x7f), with([](Tape& t) { t.gap_cells = 9; })},
      {"gaps of eleven cells", records(), with([](Tape& t) { t.gap_cells = 11; })},
      {"records that end in 0x80", records(0x80), {}},
      {"noise and jitter", records(), with([](Tape& t) {
         t.noise = 30;
         t.jitter = 1;
       })},
  };
  for (const auto& c : cases) {
    const Bytes samples = synthesize(c.records, c.tape);
    const Restored restored = restore(samples);
    EXPECT_FALSE(restored.corrected) << c.name;
    EXPECT_EQ(restored.samples.size(), samples.size()) << c.name;
    EXPECT_EQ(convert(restored.samples, border), convert(samples, default_border)) << c.name;
  }
  // Cut off inside a record, where a frame is left unfinished.
  const Bytes whole = synthesize(records());
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  EXPECT_EQ(convert(restore(cut).samples, border), convert(cut, default_border));
  // Begun inside a record, in a run of either level: no gap shows which way its cells lie.
  for (std::ptrdiff_t from = 2000; from < 2200; from += 20) {
    const Bytes begun(whole.begin() + from, whole.end());
    EXPECT_EQ(convert(restore(begun).samples, border), convert(begun, default_border)) << from;
  }
}

std::vector<std::size_t> edges_of(const Bytes& samples) {
  std::vector<std::size_t> edges;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (samples[i] != samples[i - 1]) edges.push_back(i);
  }
  return edges;
}

// A click is gone before the edges are found: it moves none by more than a sample.
TEST(Restore, ClicksMoveNoEdgeByMoreThanASample) {
  Wave wave = synthesize_wave(records(), {}, samples_per_second);
  deck(50)(wave);
  const std::vector<std::size_t> clean = edges_of(restore(to_pcm(wave)).samples);
  for (const std::uint32_t seed : {7u, 8u}) {
    Wave clicked = wave;
    clicks(clicked, 45, 1, seed);
    const std::vector<std::size_t> edges = edges_of(restore(to_pcm(clicked)).samples);
    ASSERT_EQ(edges.size(), clean.size()) << seed;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      ASSERT_LE(std::max(edges[i], clean[i]) - std::min(edges[i], clean[i]), 1u)
          << "seed " << seed << ", edge " << i;
    }
  }
}

// Inside a record every edge is a full step: a bump in the middle of a run, above the
// threshold but lower than half an edge, as the hiss gives, splits no run.
TEST(Restore, BumpsInsideARunAreNoEdges) {
  Bytes samples = synthesize(records());
  const Tape tape;
  const int step = 2 * tape.amplitude, bump = step * 2 / 5, width = 6;
  std::size_t bumps = 0;
  const std::vector<std::size_t> edges = edges_of(samples);
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    if (edges[i + 1] - edges[i] < 4 * 18) continue;
    const std::size_t middle = (edges[i] + edges[i + 1]) / 2;
    const int toward = samples[middle] > tape.centre ? -bump : bump;
    for (std::size_t k = middle; k < middle + width; ++k) {
      samples[k] = static_cast<std::uint8_t>(samples[k] + toward);
    }
    ++bumps;
  }
  ASSERT_GT(bumps, 100u);
  // At the centre the samples as they are keep every bump on its own side.
  EXPECT_EQ(convert(restore(samples).samples, border), convert(samples, tape.centre));
}

// A dropout takes edges out of a record, and may leave it an odd number of them: the record
// is closed with an edge of its own, so that the gap after it, and the record after that, still
// read as they are. Where the tape resumes, the first step may go either way; the record is read
// on from there in its own polarity, so that its last bytes come out as they are.
TEST(Restore, ARecordThatLostEdgesCostsOnlyWhatTheDropoutTook) {
  const std::vector<Bytes> tape_records = records();
  // The second record lies from 1.1 s to 6.43 s.
  for (const double from : {3.0, 3.01, 3.02, 3.03, 3.04, 3.05, 3.06}) {
    Wave wave = synthesize_wave(tape_records, {}, 48000);
    dropout(wave, from, 0.2);
    deck(50)(wave);
    const Bytes image = convert(restore(prepared(wave)).samples, border).image;
    const Bytes &first = tape_records.front(), &cut = tape_records[1], &last = tape_records.back();
    // The last half of the second record lies after the dropout.
    const std::size_t resumed = cut.size() / 2;
    ASSERT_GE(image.size(), first.size() + resumed + last.size()) << from;
    EXPECT_TRUE(std::equal(first.begin(), first.end(), image.begin())) << from;
    EXPECT_TRUE(std::equal(last.rbegin(), last.rend(), image.rbegin())) << from;
    EXPECT_TRUE(std::equal(cut.rbegin(), cut.rbegin() + static_cast<std::ptrdiff_t>(resumed),
                           image.rbegin() + static_cast<std::ptrdiff_t>(last.size())))
        << from;
  }
}

TEST(Restore, ATapeWhoseEdgesOutgrowAMemoryBlockRestoresAsExactly) {
  // Some five edges to a byte: these hold more than a block of them, which go to disk
  // and come back for the cell length and the writing, at the nominal speed and corrected.
  std::vector<Bytes> tape_records;
  for (std::uint32_t r = 0; r < 50; ++r) tape_records.push_back(random_bytes(1280, 40 + r));
  for (const double speed : {1.0, 1.06}) {
    const Wave wave = synthesize_wave(tape_records, at_speed(speed), 48000);
    const Restored restored = restore(prepared(wave));
    EXPECT_GT(edges_of(restored.samples).size(), input::EdgeList::block_edges) << speed;
    EXPECT_EQ(restored.corrected, speed != 1.0);
    EXPECT_EQ(convert(restored.samples, border).image, joined(tape_records)) << speed;
  }
}

TEST(Restore, MeasuresTheSpeedAndPutsItRightBeyondWhatDecodingAbsorbs) {
  const struct {
    double speed;
    bool corrected;
  } cases[] = {{1.06, true}, {0.94, true}, {1.03, true}, {1.01, false}, {1.0, false}};
  for (const auto& c : cases) {
    Wave wave = synthesize_wave(records(), at_speed(c.speed), 48000);
    deck(50)(wave);
    const Restored restored = restore(prepared(wave));
    EXPECT_NEAR(restored.speed, c.speed, 0.005 * c.speed) << c.speed;
    EXPECT_EQ(restored.corrected, c.corrected) << c.speed;
    EXPECT_EQ(restored.knots.empty(), !c.corrected) << c.speed;
  }
}

// The restored position of each record's start cell and where the record starts in the
// recording, as the synthesizer lays it out.
struct RecordStarts {
  std::vector<double> restored, source;
};

RecordStarts record_starts(const Restored& restored, const std::vector<Bytes>& tape_records,
                           const Tape& tape) {
  RecordStarts starts;
  // A start cell is the first change of level after a gap: twelve cells without one.
  std::size_t same = 0;
  for (std::size_t i = 1; i < restored.samples.size(); ++i) {
    if (restored.samples[i] != restored.samples[i - 1]) {
      if (same > 12 * 18) starts.restored.push_back(static_cast<double>(i));
      same = 0;
    }
    ++same;
  }
  double cells = tape.lead_cells;
  for (const Bytes& record : tape_records) {
    starts.source.push_back(cells * samples_per_second / cells_per_second / tape.speed);
    cells += static_cast<double>(record.size()) * 10 + tape.gap_cells;
  }
  return starts;
}

TEST(Restore, SourcePositionGivesTheTimesOfTheRecording) {
  const Tape tape = at_speed(1.06);
  const Bytes samples = to_pcm(synthesize_wave(records(), tape, samples_per_second));
  const Restored restored = restore(samples);
  ASSERT_TRUE(restored.corrected);
  EXPECT_NEAR(static_cast<double>(restored.samples.size()),
              static_cast<double>(samples.size()) * 1.06,
              0.005 * static_cast<double>(samples.size()));
  const RecordStarts starts = record_starts(restored, records(), tape);
  ASSERT_EQ(starts.restored.size(), records().size());
  for (std::size_t i = 0; i < starts.restored.size(); ++i) {
    EXPECT_NEAR(restored.source_position(starts.restored[i]), starts.source[i], 2) << i;
  }
  // Uncorrected, a position is its own.
  const Restored plain = restore(synthesize(records()));
  ASSERT_FALSE(plain.corrected);
  EXPECT_EQ(plain.source_position(12345.5), 12345.5);
}

// A speed that drifts along the tape is followed: the recording runs slow at the start, so
// there a restored sample stands for more of it than at the end.
TEST(Restore, FollowsASpeedThatDrifts) {
  const Tape tape = at_speed(0.97, 1.03);
  Wave wave = synthesize_wave(records(), tape, 48000);
  deck(50)(wave);
  const Restored restored = restore(prepared(wave));
  ASSERT_TRUE(restored.corrected);
  EXPECT_NEAR(restored.speed, 1.0, 0.005);
  const auto rate_at = [&](double share) {
    const double at = share * static_cast<double>(restored.samples.size());
    return (restored.source_position(at + 2000) - restored.source_position(at - 2000)) / 4000;
  };
  // The tape between its first records and its last, away from the leader and the last gap.
  EXPECT_NEAR(rate_at(0.15), 1 / 0.975, 0.005);
  EXPECT_NEAR(rate_at(0.85), 1 / 1.025, 0.005);
}

// Nothing to rebuild: no correction, and for noise no speed, since its runs do not cluster at
// whole numbers of cells.
// The slope of the blocks ahead is worked out on the other cores, in batches of many blocks:
// a recording of several batches, with its ends inside blocks, restores alike on any number.
TEST(Restore, GivesTheSameSamplesOnAnyNumberOfCores) {
  Tape tape;
  tape.speed = 1.05;
  tape.noise = 20;
  tape.jitter = 1;
  Wave wave = synthesize_wave({random_bytes(1280, 1), random_bytes(1280, 2), random_bytes(256, 3)},
                              tape, samples_per_second);
  high_pass(wave, 80);
  Bytes samples = to_pcm(wave);
  samples.resize(samples.size() - 1234);
  const Restored one = restore(samples, 1);
  for (const std::size_t cores : {2u, 3u, 7u}) {
    const Restored many = restore(samples, cores);
    EXPECT_EQ(many.samples, one.samples) << cores << " cores";
    EXPECT_EQ(many.speed, one.speed) << cores << " cores";
  }
}

TEST(Restore, RecordingsWithoutATapeSignal) {
  const struct {
    std::string name;
    Bytes samples;
  } cases[] = {
      {"empty", {}},
      {"one sample", {200}},
      {"silence", Bytes(100000, 128)},
      {"noise", random_bytes(100000, 5)},
  };
  for (const auto& c : cases) {
    const Restored restored = restore(c.samples);
    EXPECT_EQ(restored.speed, 1) << c.name;
    EXPECT_FALSE(restored.corrected) << c.name;
    EXPECT_EQ(restored.samples.size(), c.samples.size()) << c.name;
  }
  EXPECT_TRUE(convert(restore(Bytes(100000, 128)).samples, border).image.empty());
}

}  // namespace
}  // namespace ferrite::test
