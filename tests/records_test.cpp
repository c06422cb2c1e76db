// Records found by their silence: the bytes are ferrite's, the cuts those of the tape, and the
// counts of the sweep those of single decodes.
#include "records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "choose.hpp"
#include "reference.hpp"
#include "sweep.hpp"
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
}

}  // namespace
}  // namespace ferrite::test
