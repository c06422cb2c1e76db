// Judging the records of one recording: the status each gets from what the scan found of it,
// the bytes the image holds for it, and what the map shows.
#include "scan/sweep/scan_record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ferrite::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What the scan found of a record: its own decode of `own` bytes, and its weighed bytes.
enum class Found { nothing, not_read_again, weighed_backed, weighed_in_doubt };

ScanRecord found(Found what, std::size_t own, std::size_t weighed = 256) {
  ScanRecord r;
  r.start = 2;
  r.end = 3;
  r.decoded = Bytes(own, 0x11);
  RecordEvidence& e = r.evidence;
  if (what == Found::nothing) return r;
  e.readings.push_back({static_cast<std::uint64_t>(weighed), 1, 10, 60, false, 0.3});
  e.judgement = {0, what == Found::weighed_backed, {}};
  if (what == Found::not_read_again) return r;
  e.bytes = Bytes(weighed, 0x22);
  e.preparation = Preparation::restored;
  e.border = 128;
  e.parts = {{0, 10, "restored"}, {10, weighed - 10, "border 40"}};
  if (what == Found::weighed_in_doubt) e.doubts = {{5, 3, 2.5}};
  return r;
}

TEST(JudgeRecords, GivesEachRecordItsStatusItsBytesAndItsDoubt) {
  const struct {
    const char* name;
    ScanRecord record;
    RecordStatus status;
    Doubted doubted;
    Bytes bytes;
    std::uint64_t length;
    std::vector<Doubt> doubts;
  } cases[] = {
      {"backed",
       found(Found::weighed_backed, 256),
       RecordStatus::accepted,
       Doubted::not_at_all,
       Bytes(256, 0x22),
       256,
       {}},
      {"nothing reads it at an accepted length",
       found(Found::nothing, 300),
       RecordStatus::rejected,
       Doubted::no_reading,
       Bytes(300, 0x11),
       300,
       {}},
      // Its length is one a tape holds: the length is not what is wrong with it.
      {"read at an accepted length but not again",
       found(Found::not_read_again, 256),
       RecordStatus::uncertain,
       Doubted::not_read_again,
       Bytes(256, 0x11),
       256,
       {{0, 256, 2}}},
      {"not read again, its own decode of no accepted length",
       found(Found::not_read_again, 300),
       RecordStatus::uncertain,
       Doubted::not_read_again,
       Bytes(300, 0x11),
       300,
       {{0, 300, 2}}},
      // In doubt, the decode's own bytes are as likely as the weighed ones and ferrite gives them.
      {"in doubt",
       found(Found::weighed_in_doubt, 256),
       RecordStatus::uncertain,
       Doubted::not_backed,
       Bytes(256, 0x11),
       256,
       {{5, 3, 2.5}}},
      {"in doubt, its own decode of no accepted length",
       found(Found::weighed_in_doubt, 300),
       RecordStatus::uncertain,
       Doubted::not_backed,
       Bytes(256, 0x22),
       256,
       {{5, 3, 2.5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ScanRecord> records{c.record};
    judge_records(records, {0, Preparation::plain, {as_recorded, 90}});
    const ScanRecord& r = records[0];
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.doubted, c.doubted);
    EXPECT_EQ(r.bytes, c.bytes);
    EXPECT_EQ(r.length, c.length);
    EXPECT_EQ(r.doubts, c.doubts);
    // The bytes come from where they were read: the weighed ones from the best reading's setting.
    EXPECT_EQ(r.read_elsewhere, r.bytes != r.decoded);
    EXPECT_EQ(r.read_at.setting.border, r.read_elsewhere ? 128 : 90);
    EXPECT_EQ(r.read_at.preparation, r.read_elsewhere ? Preparation::restored : Preparation::plain);
  }
}

TEST(JudgeRecords, LowersABackedRecordTheOtherPolarityReadsJustAsWellAndLeavesOutAnEcho) {
  std::vector<ScanRecord> records{found(Found::weighed_backed, 256),
                                  found(Found::weighed_in_doubt, 256),
                                  found(Found::weighed_backed, 256)};
  records[0].disputed_by_polarity = true;
  records[1].disputed_by_polarity = true;
  records[2].print_through = true;
  judge_records(records, {});
  EXPECT_EQ(records[0].status, RecordStatus::uncertain);
  EXPECT_EQ(records[0].doubted, Doubted::other_polarity);
  EXPECT_EQ(records[0].doubts, (std::vector<Doubt>{{0, 256, 2}}));
  // Already in doubt for its own bytes: those are the doubt it shows.
  EXPECT_EQ(records[1].doubted, Doubted::not_backed);
  EXPECT_EQ(records[2].status, RecordStatus::echo);
  EXPECT_TRUE(records[2].bytes.empty());
  EXPECT_TRUE(records[2].doubts.empty() && records[2].parts.empty());
  // The image holds every record's bytes in order, and each knows where its own begin.
  EXPECT_EQ(records[1].offset, 256u);
  EXPECT_EQ(records[2].offset, 512u);
  EXPECT_EQ(image_of(records).size(), 512u);
}

TEST(JudgeRecords, RunsTogetherTheRecordsFerritesReportJoins) {
  std::vector<ScanRecord> records(6);
  for (const std::size_t i : {1, 2, 4}) records[i].joined_with_next = true;
  EXPECT_EQ(joined_in_report(records), (std::vector<std::vector<std::size_t>>{{1, 2, 3}, {4, 5}}));
}

}  // namespace
}  // namespace ferrite::test
