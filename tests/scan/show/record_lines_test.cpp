// What the screen says of a record that a setting reads at a length a tape holds but that could
// not be read there again: in doubt for that reason, never for its length.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "scan/show/json.hpp"
#include "scan/show/record_map.hpp"
#include "scan/show/report.hpp"
#include "scan/show/verdict_line.hpp"

namespace ferrite::test {
namespace {

Scan scan_of_one_not_read_again() {
  ScanRecord r;
  r.start = 1;
  r.end = 2;
  r.decoded = std::vector<std::uint8_t>(1024, 0x33);
  r.evidence.readings.push_back({1024, 7, 20, 80, false, 0.3});
  // Its one reading is backed: only reading it again failed.
  r.evidence.judgement = {0, true, {}};
  Scan scan;
  scan.channels.resize(1);
  scan.chosen = SignalAt{};
  scan.records.push_back(std::move(r));
  judge_records(scan.records, {});
  return scan;
}

std::string printed(const std::function<void(std::FILE*)>& print) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  print(out);
  std::fclose(out);
  std::string s{text, size};
  std::free(text);
  return s;
}

TEST(RecordLines, ARecordNotReadAgainIsInDoubtForThatAndNotForItsLength) {
  const Scan scan = scan_of_one_not_read_again();
  const std::vector<std::string> lines = doubts_of(scan, 0, 10);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("could not be read there again"), std::string::npos) << lines[0];
  const std::string map = printed([&](std::FILE* out) { write_map_csv(out, scan.records); });
  EXPECT_NE(map.find("1,1.000,2.000,1024,uncertain,0+1024@1.000,"), std::string::npos) << map;
  VerdictLine verdict;
  verdict.recording = "tape.wav";
  verdict.statuses = {scan.records[0].status};
  const std::string line = printed([&](std::FILE* out) { print_verdict_line(out, verdict); });
  EXPECT_NE(line.find("uncertain"), std::string::npos) << line;
  EXPECT_EQ(line.find("length"), std::string::npos) << line;
  const Json record = records_json(scan, samples_per_second).at(0);
  EXPECT_EQ(record["status"], "uncertain");
  EXPECT_EQ(record["evidence"]["reasons"], Json::array({"not-read-again"}));
  EXPECT_EQ(record["evidence"]["stands"], false);
}

}  // namespace
}  // namespace ferrite::test
