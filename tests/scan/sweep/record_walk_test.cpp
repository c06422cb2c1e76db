// The walk that reads records with their runs steps the sweep's pair machine: on worn tapes it
// hands on every run as the converter's stages with the record timing do, and finds the records
// that the sweep fingerprints, where a record read again from its fingerprint's span gives it.
#include "scan/sweep/record_walk.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "record_stages.hpp"
#include "scan/sweep/border_pass.hpp"
#include "scan/sweep/margin.hpp"
#include "scan/sweep/records.hpp"
#include "synth.hpp"
#include "worn_tape.hpp"

namespace ferrite::test {
namespace {

// Worn tapes of records of every accepted size, some with a last byte whose bit 7 opens the
// silence after it; one with its levels the other way up.
std::vector<std::pair<std::string, Bytes>> worn_recordings() {
  std::vector<std::pair<std::string, Bytes>> recordings;
  std::mt19937 random{22};
  const WearLimits limits{.speed = 0.06, .least_amplitude = 25, .most_noise = 45};
  for (int i = 0; i < 6; ++i) {
    const Tape tape = worn_tape(random, limits);
    std::vector<Bytes> records;
    for (const std::size_t size : {256, 1024, 1280, 7}) {
      records.push_back(random_bytes(size, static_cast<std::uint32_t>(random())));
      if (random() % 2 == 0) records.back().back() = 0x80;
    }
    recordings.emplace_back("worn tape " + std::to_string(i), synthesize(records, tape));
  }
  Bytes flipped = recordings.back().second;
  for (auto& s : flipped) s = static_cast<std::uint8_t>(255 - s);
  recordings.emplace_back("worn tape turned over", flipped);
  return recordings;
}

// Borders in both levels, between them and at the ends.
const std::vector<int> borders = {1, 40, 90, 120, 128, 136, 170, 215, 255};

// What the stages hand on: every run, the runs that give cells, the silences, the gaps and the
// bytes.
struct StageLog {
  void putbyte(int byte) {
    if (byte < 0) return;
    image.push_back(static_cast<std::uint8_t>(byte));
    ++totalcount;
  }
  void operator()(const Gap& gap) { reports.push_back(gap.total); }
  void run(const DecodedRun& run) { log.decoded.push_back(run); }
  void silence(std::uint64_t total) { silences.push_back(total); }

  std::vector<std::uint8_t> image;
  std::uint64_t totalcount = 0;
  std::vector<std::uint64_t> reports, silences;
  RunLog log;
};

// Every run the stages are handed, and the stages beside them.
template <class Timing>
struct EveryRun {
  void putint(std::uint64_t length, int level) {
    runs.push_back({position, length, level});
    position += length;
    timing.putint(length, level);
  }
  Timing& timing;
  std::vector<RunLog::Run>& runs;
  std::uint64_t position = 0;
};

// The walk's silences, beside the decode's own listeners.
struct WalkLog {
  void every(std::uint64_t start, std::uint64_t length, int level) {
    log.runs.push_back({start, length, level});
  }
  void run(const DecodedRun& run) { log.decoded.push_back(run); }
  void silence(std::uint64_t total) { silences.push_back(total); }
  void report(std::uint64_t total) { reports.push_back(total); }

  std::vector<std::uint64_t> reports, silences;
  RunLog log;
};

// Every field of each run, to compare.
std::vector<std::array<std::uint64_t, 11>> fields(const std::vector<DecodedRun>& runs) {
  std::vector<std::array<std::uint64_t, 11>> all;
  for (const DecodedRun& r : runs) {
    const RunFrames& f = r.frames;
    const auto u = [](int n) { return static_cast<std::uint64_t>(n); };
    all.push_back({r.start, r.length, u(r.level), u(r.cells), u(f.before), u(f.taken), u(f.bytes),
                   u(f.end), u(f.start), r.bytes_before, r.bytes_after});
  }
  return all;
}

// Worn tapes, and the ends: nothing, a single sample, and runs longer than any the sweep's
// tables tell apart, of both levels, with records between them.
std::vector<std::pair<std::string, Bytes>> every_kind_of_recording() {
  auto recordings = worn_recordings();
  recordings.emplace_back("empty", Bytes{});
  recordings.emplace_back("one sample", Bytes{200});
  Bytes long_runs(longest_walked_run + 5, 10);
  const Bytes tape = synthesize({random_bytes(256, 3), random_bytes(20, 4)});
  long_runs.insert(long_runs.end(), tape.begin(), tape.end());
  long_runs.insert(long_runs.end(), 2 * longest_walked_run, 240);
  long_runs.insert(long_runs.end(), tape.begin(), tape.end());
  recordings.emplace_back("long runs", long_runs);
  return recordings;
}

TEST(RecordWalk, HandsOnEveryRunAsTheStagesDo) {
  for (const auto& [name, samples] : every_kind_of_recording()) {
    for (const int border : borders) {
      for (const Polarity polarity : {as_recorded, inverted}) {
        SCOPED_TRACE(testing::Message()
                     << name << ", border " << border << ", polarity " << polarity);
        StageLog stages;
        auto timing = record_pipeline(stages, stages, stages);
        EveryRun<decltype(timing)> every{timing, stages.log.runs};
        measure(samples, border, polarity, every);

        WalkLog walked;
        RecordWalk walk{walked};
        walk_samples(samples, border, polarity, walk);

        ASSERT_EQ(walk.image, stages.image);
        ASSERT_EQ(walked.reports, stages.reports);
        ASSERT_EQ(walked.silences, stages.silences);
        ASSERT_EQ(fields(walked.log.decoded), fields(stages.log.decoded));
        ASSERT_EQ(walked.log.runs, stages.log.runs);
      }
    }
  }
}

TEST(RecordWalk, FindsTheRecordsTheSweepFingerprints) {
  for (const auto& [name, samples] : worn_recordings()) {
    BorderPass pass{borders};
    pass.take(samples);
    const auto counts = pass.finish();
    const auto fingerprints = pass.take_fingerprints();
    for (std::size_t i = 0; i < borders.size(); ++i) {
      for (const Polarity polarity : {as_recorded, inverted}) {
        const int border = Setting{polarity, borders[i]}.recorded_border();
        SCOPED_TRACE(testing::Message()
                     << name << ", border " << border << ", polarity " << polarity);
        const Decode d = decode_records(samples, border, polarity);
        const Counts& c = counts[i][polarity];
        EXPECT_EQ(c.report.bytes, d.image.size());
        EXPECT_EQ(c.report.gaps, d.reports.size());
        Tally tally;
        std::vector<Fingerprint> accepted;
        for (const Record& r : d.records) {
          ++(r.is_accepted() ? tally.accepted : tally.rejected);
          if (r.is_accepted()) {
            accepted.push_back(
                {0, 0, r.length, hash_of(std::span(d.image).subspan(r.offset, r.length))});
          }
        }
        EXPECT_EQ(c.records, tally);
        const auto& found = fingerprints[i][polarity];
        ASSERT_EQ(found.size(), accepted.size());
        for (std::size_t k = 0; k < found.size(); ++k) {
          EXPECT_EQ(found[k].length, accepted[k].length) << "record " << k;
          EXPECT_EQ(found[k].hash, accepted[k].hash) << "record " << k;
          const auto again = read_record(samples, border, polarity, found[k]);
          ASSERT_TRUE(again) << "record " << k;
          EXPECT_EQ(again->bytes.size(), found[k].length) << "record " << k;
        }
      }
    }
  }
}

// A fingerprint whose span does not give its record is told, not read as another record.
TEST(RecordWalk, ReadsAgainOnlyTheRecordOfTheFingerprint) {
  const Bytes samples = synthesize({random_bytes(256, 1), random_bytes(1024, 2)});
  BorderPass pass{std::vector<int>{default_border}};
  pass.take(samples);
  pass.finish();
  const std::vector<Fingerprint> found = pass.take_fingerprints()[0][as_recorded];
  ASSERT_EQ(found.size(), 2u);
  EXPECT_TRUE(read_record(samples, default_border, as_recorded, found[1]));
  const struct {
    const char* what;
    Fingerprint fingerprint;
  } cases[] = {
      {"other bytes", {found[1].begin, found[1].end, found[1].length, found[1].hash ^ 1}},
      {"another length", {found[1].begin, found[1].end, 1280, found[1].hash}},
      {"the span of the record before", {found[0].begin, found[0].end, 1024, found[1].hash}},
      {"a span without a record", {found[1].end, found[1].end, 1024, found[1].hash}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(read_record(samples, default_border, as_recorded, c.fingerprint)) << c.what;
  }
}

// The bytes alone of a record read again are read_record's, at every border of the sweep's
// fingerprints on worn tapes, and none where it gives none: spans that hold the record after
// another, spans that end before it or begin inside it, and the fingerprints of other records.
TEST(RecordWalk, ReadsTheBytesAloneAsTheRecordWithItsRuns) {
  std::vector<int> many;
  for (int border = first_border; border <= last_border; border += 6) many.push_back(border);
  std::size_t found = 0;
  for (const auto& [name, samples] : worn_recordings()) {
    BorderPass pass{many};
    pass.take(samples);
    pass.finish();
    const auto fingerprints = pass.take_fingerprints();
    for (std::size_t i = 0; i < many.size(); ++i) {
      for (const Polarity polarity : {as_recorded, inverted}) {
        const int border = Setting{polarity, many[i]}.recorded_border();
        const auto& prints = fingerprints[i][polarity];
        for (std::size_t k = 0; k < prints.size(); ++k) {
          const Fingerprint& f = prints[k];
          const Fingerprint before = k > 0 ? prints[k - 1] : f;
          const std::uint64_t middle = (f.begin + f.end) / 2;
          const Fingerprint spans[] = {
              f,
              {before.begin, f.end, f.length, f.hash},
              {f.begin, middle, f.length, f.hash},
              {middle, f.end, f.length, f.hash},
              {before.begin, before.end, f.length, f.hash},
              {f.begin, f.end + 1, f.length, f.hash},
              {f.begin, f.end, f.length, f.hash ^ 1},
          };
          for (const Fingerprint& span : spans) {
            SCOPED_TRACE(testing::Message()
                         << name << ", border " << border << ", polarity " << polarity
                         << ", record " << k << ", samples " << span.begin << " to " << span.end);
            const auto again = read_record(samples, border, polarity, span);
            const auto bytes = read_bytes(samples, border, polarity, span);
            ASSERT_EQ(bytes.has_value(), again.has_value());
            if (again) {
              ASSERT_EQ(*bytes, again->bytes);
              ++found;
            }
          }
        }
      }
    }
  }
  // Most borders lie between the levels, where the records of most tapes are found.
  EXPECT_GT(found, 10 * many.size());
}

}  // namespace
}  // namespace ferrite::test
