// Records found by their silence: the bytes are ferrite's, the cuts those of the tape, and the
// counts of the sweep those of single decodes.
#include "scan/sweep/records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "count.hpp"
#include "record_stages.hpp"
#include "reference.hpp"
#include "scan/sweep/border_pass.hpp"
#include "scan/sweep/choose.hpp"
#include "scan/sweep/margin.hpp"
#include "scan/sweep/sweep.hpp"
#include "synth.hpp"

namespace ferrite::test {
namespace {

std::vector<std::uint64_t> totals_of(const std::string& report) {
  std::vector<std::uint64_t> totals;
  std::istringstream in{report};
  for (std::string line; std::getline(in, line);) totals.push_back(std::stoull(line));
  return totals;
}

Bytes inverted_samples(Bytes samples) {
  for (auto& s : samples) s = static_cast<std::uint8_t>(255 - s);
  return samples;
}

// The bytes and reports must be ferrite's own, and the records must cut the image where the
// tape falls silent, whatever the last byte of a record.
TEST(Records, AreFerritesBytesCutAtEverySilence) {
  const struct {
    std::string name;
    std::vector<std::size_t> sizes;
    int last;  // the last byte of every record, or -1
    Tape tape;
    int border = 64;
  } cases[] = {
      {"bit 7 clear", {256, 1024, 20}, 0x7f, {}},
      {"bit 7 set", {256, 1024, 20}, 0x80, {}},
      {"every byte 0xff", {256, 256}, 0xff, {}},
      {"no lead-in",
       {1280, 256},
       0x80,
       [] {
         Tape t;
         t.lead_cells = 0;
         return t;
       }()},
      {"shortest gap",
       {256, 256},
       0x80,
       [] {
         Tape t;
         t.gap_cells = 10;
         return t;
       }()},
      {"noise, speed and jitter",
       {1280, 1024},
       0xc3,
       [] {
         Tape t;
         t.noise = 30;
         t.speed = 1.03;
         t.jitter = 2;
         return t;
       }()},
  };
  for (const auto& c : cases) {
    std::vector<Bytes> records;
    for (const std::size_t size : c.sizes) {
      records.push_back(random_bytes(size, static_cast<std::uint32_t>(size + records.size())));
      if (c.last >= 0) records.back().back() = static_cast<std::uint8_t>(c.last);
    }
    const Bytes recording = synthesize(records, c.tape);
    const Conversion ferrite = reference_convert(recording, c.border);
    // Inverted, the inverted recording is the recording itself.
    for (const Decode& d : {decode_records(recording, c.border, as_recorded),
                            decode_records(inverted_samples(recording), c.border, inverted)}) {
      EXPECT_EQ(d.image, ferrite.image) << c.name;
      EXPECT_EQ(d.reports, totals_of(ferrite.report)) << c.name;
    }
    const Decode d = decode_records(recording, c.border, as_recorded);
    ASSERT_EQ(d.records.size(), records.size()) << c.name;
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(d.records[i].offset, offset) << c.name << " record " << i;
      EXPECT_EQ(d.records[i].length, records[i].size()) << c.name << " record " << i;
      offset += records[i].size();
    }
  }
}

// Each byte is ten cells on the synthesized tape, its last the idle 0-cell after the frame.
TEST(Records, LieWhereTheTapeHasThem) {
  Tape tape;
  tape.lead_cells = 100;
  tape.gap_cells = 60;
  tape.jitter = 1;
  const std::vector<Bytes> records = {random_bytes(256, 1), random_bytes(20, 2)};
  const Decode d = decode_records(synthesize(records, tape), 64, as_recorded);
  ASSERT_EQ(d.records.size(), 2u);
  const double cell = static_cast<double>(samples_per_second) / cells_per_second;
  double first = tape.lead_cells;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const double last = first + 10.0 * static_cast<double>(records[i].size()) - 1;
    EXPECT_NEAR(static_cast<double>(d.records[i].start), first * cell, 2) << i;
    EXPECT_NEAR(static_cast<double>(d.records[i].end), last * cell, 2) << i;
    first = last + 1 + tape.gap_cells;
  }
}

TEST(Records, ThoseFerritesReportRunsTogetherAreNamed) {
  std::vector<Bytes> records;
  for (const int last : {0x80, 0x00, 0x80, 0x80, 0x00, 0x80}) {
    records.push_back(random_bytes(256, static_cast<std::uint32_t>(records.size())));
    records.back().back() = static_cast<std::uint8_t>(last);
  }
  const Decode d = decode_records(synthesize(records), 64, as_recorded);
  ASSERT_EQ(d.records.size(), 6u);
  // The sixth has no report of its own, but no record follows it to run into.
  EXPECT_EQ(merged_in_report(d), (std::vector<std::vector<std::size_t>>{{0, 1}, {2, 3, 4}}));
}

TEST(Records, CountedCellsRoundAsTheCellTimingDoes) {
  for (std::uint64_t length = 0; length < 400; ++length) {
    const int n = counted_cells(length);
    EXPECT_EQ(std::min(n, max_run_cells), cells(length)) << length;
    EXPECT_EQ(
        n, std::min<int>(most_counted_cells,
                         static_cast<int>(std::lround(static_cast<double>(length) * 2400 / 44100))))
        << length;
  }
  EXPECT_EQ(counted_cells(~std::uint64_t{0}), most_counted_cells);
}

TEST(Sweep, EveryBorderCountsAsItsOwnDecode) {
  // A clean tape has few sample values, so that most borders share a decode; a noisy one has
  // nearly all of them.
  Tape noisy;
  noisy.noise = 60;
  noisy.jitter = 3;
  for (const Tape& tape : {Tape{}, noisy}) {
    std::vector<Bytes> records = {random_bytes(300, 1), random_bytes(256, 2), random_bytes(256, 3)};
    records[1].back() = 0x80;
    const Bytes recording = synthesize(records, tape);
    const Bytes flipped = inverted_samples(recording);
    const Sweep sweep = ferrite::sweep(recording, [](std::size_t, std::size_t) {});
    for (int b = first_border; b <= last_border; ++b) {
      ASSERT_EQ(sweep.at(as_recorded, b), count(recording, b, as_recorded)) << b;
      ASSERT_EQ(sweep.at(inverted, b), count(recording, b, inverted)) << b;
      ASSERT_EQ(sweep.at(inverted, b), count(flipped, b, as_recorded)) << b;
      const Decode d = decode_records(recording, b, as_recorded);
      Tally tally;
      for (const Record& r : d.records) ++(r.is_accepted() ? tally.accepted : tally.rejected);
      ASSERT_EQ(sweep.at(as_recorded, b).records, tally) << b;
      ASSERT_EQ(sweep.at(as_recorded, b).report.bytes, d.image.size()) << b;
    }
  }
  const Sweep nothing = ferrite::sweep(Bytes{}, [](std::size_t, std::size_t) {});
  for (int b = first_border; b <= last_border; ++b) {
    ASSERT_EQ(nothing.at(as_recorded, b), Counts{}) << b;
    ASSERT_EQ(nothing.at(inverted, b), Counts{}) << b;
  }
}

// The silences the record machine finds, in place of a tally.
struct SilenceLog {
  void run(const DecodedRun&) {}
  void silence(std::uint64_t total) { totals.push_back(total); }
  std::vector<std::uint64_t> totals;
};

struct ByteCount {
  void putbyte(int) { ++totalcount; }
  std::uint64_t totalcount = 0;
};

struct NoReport {
  void operator()(const Gap&) {}
};

// The shortest and the longest run of each number of counted cells.
struct CountedRuns {
  std::uint64_t shortest[most_counted_cells + 1] = {}, longest[most_counted_cells + 1] = {};
  CountedRuns() {
    for (std::uint64_t length = 400; length-- > 0;) shortest[counted_cells(length)] = length;
    for (std::uint64_t length = 0; length < 400; ++length) longest[counted_cells(length)] = length;
    longest[most_counted_cells] = std::uint64_t{1} << 40;
  }
};

TEST(RecordMachine, TableIsThatOfTheRulesCellByCell) {
  EXPECT_EQ(std::vector<Step>(record_steps.begin(), record_steps.end()),
            reference_steps(most_counted_cells));
}

TEST(RecordMachine, EveryStepActsAsTheRecordTiming) {
  const CountedRuns runs;
  for (int state = 0; state < frame_states; ++state) {
    const bool busy = state >= idle_states;
    for (int zeros = 0; zeros <= most_counted_cells; ++zeros) {
      for (int ones = 0; ones < run_symbols; ++ones) {
        const Step step = record_steps[static_cast<std::size_t>(state * record_pair_symbols +
                                                                zeros * run_symbols + ones)];
        for (const auto* lengths : {runs.shortest, runs.longest}) {
          SCOPED_TRACE(testing::Message()
                       << "state " << state << ", cells " << zeros << " and " << ones
                       << ", lengths " << lengths[zeros] << " and " << lengths[ones]);
          ByteCount bytes;
          NoReport report;
          SilenceLog silences;
          auto timing = record_pipeline(bytes, report, silences);
          timing.gaps.frames.busy = busy;
          timing.gaps.frames.bits = busy ? state - idle_states : 0;
          timing.silence = busy ? 0 : static_cast<std::uint64_t>(state);
          timing.putint(lengths[zeros], 0);
          timing.putint(lengths[ones], 1);

          EXPECT_EQ(step.flags & Step::bytes_mask, bytes.totalcount);
          const bool silence = (step.flags & Step::gap) != 0;
          ASSERT_EQ(silence, silences.totals.size() == 1);
          if (silence) {
            EXPECT_EQ(silences.totals[0], step.flags & Step::after_byte ? 1u : 0u);
          } else {
            EXPECT_EQ(step.flags & Step::after_byte, 0);
          }
          const auto& frames = timing.gaps.frames;
          const int next = frames.busy ? frame_state(frames.bits)
                                       : idle_state(static_cast<int>(
                                             std::min<std::uint64_t>(timing.silence, gap_cells)));
          EXPECT_EQ(step.next, next * record_pair_symbols);
        }
      }
    }
  }
}

// The walk runs both machines as one: on any pairs of runs, it must step as the two do apart.
TEST(RecordMachine, RunsBesideFerritesAsOneMachine) {
  std::mt19937 random{5};
  // Short 0-runs come thick in noise, long ones at gaps: draw both.
  std::uniform_int_distribution<int> zeros_of{0, most_counted_cells}, ones_of{0, max_run_cells};
  for (int walk = 0; walk < 200; ++walk) {
    std::size_t row = 0, ferrite_row = 0, record_row = 0;
    for (int pair = 0; pair < 500; ++pair) {
      const int zeros = zeros_of(random), ones = ones_of(random);
      const PairStep both =
          walk_tables.steps[row + static_cast<std::size_t>(zeros * run_symbols + ones)];
      const Step f = steps[ferrite_row + static_cast<std::size_t>(
                                             std::min(zeros, max_run_cells) * run_symbols + ones)];
      const Step r =
          record_steps[record_row + static_cast<std::size_t>(zeros * run_symbols + ones)];
      ASSERT_EQ(both.bits, f.bits);
      ASSERT_EQ(both.flags & (Step::bytes_mask | Step::gap), f.flags);
      ASSERT_EQ((both.flags & PairStep::silence) != 0, (r.flags & Step::gap) != 0);
      ASSERT_EQ(both.flags & Step::after_byte, r.flags & Step::after_byte);
      row = both.next;
      ferrite_row = f.next;
      record_row = r.next;
    }
  }
}

// Borders from all over the range in one pass, fed `take` samples at a time.
std::vector<std::array<Counts, 2>> pass(const Bytes& samples, const std::vector<int>& borders,
                                        std::size_t take, EdgeFinder finder = nullptr) {
  BorderPass pass{borders};
  if (finder) pass.with(finder);
  for (std::size_t at = 0; at < samples.size(); at += take) {
    pass.take(std::span{samples}.subspan(at, std::min(take, samples.size() - at)));
  }
  return pass.finish();
}

const std::vector<int> every_border = [] {
  std::vector<int> borders;
  for (int b = first_border; b <= last_border; ++b) borders.push_back(b);
  return borders;
}();

Bytes with_flicker(Bytes samples, std::size_t every, std::uint8_t value, std::uint32_t seed) {
  std::mt19937 random{seed};
  for (std::size_t i = 0; i < samples.size(); i += 1 + random() % (2 * every)) samples[i] = value;
  return samples;
}

// Recordings that each press on the walks at a place of their own.
std::vector<std::pair<std::string, Bytes>> pass_recordings() {
  std::vector<std::pair<std::string, Bytes>> recordings;
  const auto records = [](std::vector<std::size_t> sizes, int last) {
    std::vector<Bytes> records;
    for (const std::size_t size : sizes) {
      records.push_back(random_bytes(size, static_cast<std::uint32_t>(size + records.size())));
      records.back().back() = static_cast<std::uint8_t>(last);
    }
    return records;
  };
  recordings.emplace_back("empty", Bytes{});
  recordings.emplace_back("one sample", Bytes{7});
  Tape noisy;
  noisy.noise = 60;
  noisy.jitter = 3;
  noisy.speed = 1.02;
  recordings.emplace_back("noisy, every border its own",
                          synthesize(records({300, 256}, 0x80), noisy));
  // Each byte ends in an idle 0-cell: a silence of gap_cells + 1 true cells after a last byte
  // with bit 7 clear, and one more 0-cell, a data cell, with bit 7 set.
  for (const int gap : {gap_cells - 1, gap_cells}) {
    for (const int last : {0x00, 0x7f, 0x80, 0xff}) {
      Tape tape;
      tape.gap_cells = gap;
      tape.lead_cells = gap;
      recordings.emplace_back(
          "silences of " + std::to_string(gap + 1) + " cells, last byte " + std::to_string(last),
          synthesize(records({20, 256, 5}, last), tape));
    }
  }
  // Single samples of the other level split the 0-runs of the silences into runs whose cells
  // add up.
  Tape quiet;
  quiet.gap_cells = 30;
  const Bytes clean = synthesize(records({40, 30, 20}, 0x80), quiet);
  recordings.emplace_back("flicker in silences", with_flicker(clean, 40, 0, 1));
  recordings.emplace_back("thick flicker", with_flicker(clean, 6, 250, 2));
  // Runs of every length about the cell steps, and runs far longer than any cell count.
  recordings.emplace_back("random short runs", random_runs(20000, 3, 3));
  recordings.emplace_back("random runs", random_runs(60000, 400, 4));
  Bytes long_runs(3 * block_samples + 5, 200);
  long_runs.insert(long_runs.end(), 2 * block_samples, 10);
  long_runs.insert(long_runs.end(), clean.begin(), clean.end());
  long_runs.insert(long_runs.end(), block_samples + 3, 10);
  recordings.emplace_back("long runs", long_runs);
  return recordings;
}

TEST(BorderPass, CountsEveryBorderAsItsOwnDecode) {
  for (const auto& [name, samples] : pass_recordings()) {
    const auto counts = pass(samples, every_border, samples.size() + 1);
    for (const int b : every_border) {
      const auto& c = counts[static_cast<std::size_t>(b - first_border)];
      ASSERT_EQ(c[as_recorded], count(samples, b, as_recorded)) << name << ", border " << b;
      ASSERT_EQ(c[inverted], count(samples, 256 - b, inverted)) << name << ", border " << b;
    }
  }
}

// The bytes of one decode through the stages, cut at each silence.
struct SilenceCuts {
  void putbyte(int byte) {
    if (byte < 0) return;
    image.push_back(static_cast<std::uint8_t>(byte));
    ++totalcount;
  }
  void run(const DecodedRun&) {}
  void silence(std::uint64_t total) { cuts.push_back(total); }
  Bytes image;
  std::uint64_t totalcount = 0;
  std::vector<std::uint64_t> cuts;
};

// The records of an accepted length of one decode through the stages, as fingerprints: the
// reference for the pass's, which also give their span, where the record is read again.
std::vector<std::pair<std::uint64_t, std::uint64_t>> accepted_of(const Bytes& samples, int border,
                                                                 Polarity polarity) {
  SilenceCuts stages;
  NoReport report;
  auto timing = record_pipeline(stages, report, stages);
  measure(samples, border, polarity, timing);
  stages.cuts.push_back(stages.totalcount);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> found;
  std::uint64_t last = 0;
  for (const std::uint64_t cut : stages.cuts) {
    if (accepted_record(cut - last)) {
      found.push_back({cut - last, hash_of(std::span(stages.image).subspan(last, cut - last))});
    }
    last = cut;
  }
  return found;
}

TEST(BorderPass, FingerprintsEveryRecordOfAnAcceptedLengthWhereItCanBeReadAgain) {
  auto recordings = pass_recordings();
  Tape noisy;
  noisy.noise = 50;
  noisy.jitter = 2;
  std::vector<Bytes> tape = {random_bytes(256, 7), random_bytes(1024, 8), random_bytes(256, 9)};
  tape[0].back() = 0x80;
  tape[1].back() = 0xff;
  recordings.emplace_back("records", synthesize(tape, noisy));
  recordings.emplace_back("records turned over", inverted_samples(recordings.back().second));
  for (const auto& [name, samples] : recordings) {
    for (const std::size_t take : {block_samples + 1, std::size_t{1000}}) {
      BorderPass pass{every_border};
      for (std::size_t at = 0; at < samples.size(); at += take) {
        pass.take(std::span{samples}.subspan(at, std::min(take, samples.size() - at)));
      }
      pass.finish();
      const auto fingerprints = pass.take_fingerprints();
      for (const int b : every_border) {
        for (const Polarity polarity : {as_recorded, inverted}) {
          const int border = polarity == inverted ? 256 - b : b;
          const auto& found = fingerprints[static_cast<std::size_t>(b - first_border)][polarity];
          std::vector<std::pair<std::uint64_t, std::uint64_t>> keys;
          for (const Fingerprint& f : found) {
            keys.push_back({f.length, f.hash});
            ASSERT_TRUE(read_record(samples, border, polarity, f)) << name << ", border " << border;
          }
          ASSERT_EQ(keys, accepted_of(samples, border, polarity)) << name << ", border " << border;
        }
      }
    }
  }
}

TEST(BorderPass, CountsTheSameWhateverThePiecesAndTheEdgeFinder) {
  // Borders in the signal's levels, between them and outside them.
  const std::vector<int> borders = {1, 20, 64, 100, 128, 129, 160, 228, 255};
  for (const auto& [name, samples] : pass_recordings()) {
    const auto whole = pass(samples, borders, samples.size() + 1);
    for (const std::size_t take : {std::size_t{1}, std::size_t{63}, block_samples - 1,
                                   block_samples, block_samples + 1, 3 * block_samples + 7}) {
      ASSERT_EQ(pass(samples, borders, take), whole) << name << ", pieces of " << take;
    }
    for (const EdgeFinder finder : edge_finders(default_border)) {
      ASSERT_EQ(pass(samples, borders, block_samples + 1, finder), whole) << name;
    }
  }
}

TEST(BorderPass, CountsARunLongerThanAPositionHolds) {
  // Records, a silence longer than 2^31 samples, and records. Inverted, the silence is a 1-run
  // of as many samples. Any run of long_counted_run samples or more counts the same.
  const Bytes before = synthesize({random_bytes(256, 1), random_bytes(30, 2)});
  const Bytes after = synthesize({random_bytes(1280, 3)});
  const std::uint8_t silence = 128;
  const std::vector<int> borders = {default_border};
  BorderPass pass{borders};
  pass.take(before);
  const Bytes stretch(std::size_t{1} << 24, silence);
  for (int i = 0; i < 129; ++i) pass.take(stretch);
  pass.take(after);

  Bytes short_silence = before;
  short_silence.insert(short_silence.end(), 2 * long_counted_run, silence);
  short_silence.insert(short_silence.end(), after.begin(), after.end());
  const auto counts = pass.finish();
  EXPECT_EQ(counts[0][as_recorded], count(short_silence, default_border, as_recorded));
  EXPECT_EQ(counts[0][inverted], count(short_silence, 256 - default_border, inverted));
  EXPECT_EQ(counts[0][as_recorded].records, (Tally{2, 1}));
}

}  // namespace
}  // namespace ferrite::test
