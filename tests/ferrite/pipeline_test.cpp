// Whole conversions in memory: synthesized tapes decoded back to their bytes, and the converter
// and its stages held against the per-sample rules in tests/support/reference.cpp.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ferrite/gap.hpp"
#include "reference.hpp"
#include "synth.hpp"

namespace ferrite::test {
namespace {

// The reports a clean tape of these records gives. A record whose last byte has bit 7 set
// ends on a 0 data cell, which opens the gap after it: that one long run gives ten cells,
// the first of which complete the frame, and no gap is seen, so its bytes count into the next
// record.
std::string expected_report(const std::vector<Bytes>& records, const Tape& tape) {
  std::string report;
  std::uint64_t total = 0, old = 0, reports = 0;
  const auto gap = [&] {
    const std::uint64_t length = total - old;
    report += std::to_string(total);
    report += accepted(length) ? "\n"
                               : " Error in block " + std::to_string(reports / 2) + " - " +
                                     std::to_string(length) + " bytes\n";
    old = total;
    ++reports;
  };
  if (tape.lead_cells >= gap_cells) gap();
  for (const Bytes& record : records) {
    total += record.size();
    if (!record.empty() && !(record.back() & 0x80)) gap();
  }
  return report;
}

struct Case {
  std::string name;
  std::vector<std::size_t> sizes;
  Tape tape;
  int border = 64;
  // Overrides the last byte of every record.
  int last = -1;
};

void expect_round_trip(const Case& c) {
  std::vector<Bytes> records;
  Bytes bytes;
  for (const std::size_t size : c.sizes) {
    records.push_back(random_bytes(size, static_cast<std::uint32_t>(records.size() + size)));
    if (c.last >= 0 && size > 0) records.back().back() = static_cast<std::uint8_t>(c.last);
    bytes.insert(bytes.end(), records.back().begin(), records.back().end());
  }
  const Bytes recording = synthesize(records, c.tape);
  const Conversion got = convert(recording, c.border);
  EXPECT_EQ(got.image, bytes) << c.name;
  EXPECT_EQ(got.report, expected_report(records, c.tape)) << c.name;
  EXPECT_EQ(got, reference_convert(recording, c.border)) << c.name;
  EXPECT_EQ(convert_by_stages(recording, c.border), got) << c.name;
}

Tape with(void (*change)(Tape&)) {
  Tape tape;
  change(tape);
  return tape;
}

TEST(RoundTrip, SynthesizedTapesDecodeToTheirBytes) {
  const Case cases[] = {
      {"one record", {1280}, {}},
      {"accepted lengths", {256, 1024, 1280, 2304}, {}},
      {"rejected lengths", {1, 20, 255, 1025}, {}},
      {"last byte with bit 7 clear", {256, 256}, {}, 64, 0x7f},
      {"last byte with bit 7 set merges records", {256, 256, 20}, {}, 64, 0x80},
      {"no lead-in", {256, 20}, with([](Tape& t) { t.lead_cells = 0; })},
      {"short lead-in", {256}, with([](Tape& t) { t.lead_cells = 9; })},
      {"shortest gap", {256, 256}, with([](Tape& t) { t.gap_cells = 9; }), 64, 0},
      {"noise", {1280, 256}, with([](Tape& t) { t.noise = 30; })},
      {"fast", {1280}, with([](Tape& t) { t.speed = 1.04; })},
      {"slow", {1280}, with([](Tape& t) { t.speed = 0.96; })},
      {"jitter", {1280}, with([](Tape& t) { t.jitter = 3; })},
      {"everything at once", {1280, 1024}, with([](Tape& t) {
         t.speed = 1.02;
         t.jitter = 2;
         t.noise = 20;
       })},
      {"low recording level", {1280}, with([](Tape& t) { t.amplitude = 20; }), 120},
      {"border at the 1-cells", {256}, {}, 29},
      {"border at the centre", {256}, {}, 128},
      {"no records", {}, {}},
  };
  for (const Case& c : cases) expect_round_trip(c);
}

// The 0-cells lie at 228: above them every sample reads as a 1-cell.
TEST(RoundTrip, BorderAboveTheZeroCellsLosesTheBytes) {
  const Bytes recording = synthesize({random_bytes(256, 5)});
  const Conversion got = convert(recording, 229);
  EXPECT_NE(got.image, random_bytes(256, 5));
  EXPECT_EQ(got, reference_convert(recording, 229));
}

TEST(FastPath, AgreesWithThePlainRulesOnArbitraryRecordings) {
  const int borders[] = {INT_MIN, 0, 1, 64, 128, 200, 255, 256, INT_MAX};
  for (const std::size_t size : {0u, 1u, 9u, 10u, 1023u, 1024u, 1025u, 2047u, 2048u, 20000u}) {
    for (const int border : borders) {
      const Bytes samples = random_bytes(size, static_cast<std::uint32_t>(size));
      const Conversion expected = reference_convert(samples, border);
      ASSERT_EQ(convert(samples, border), expected) << size << " bytes, border " << border;
      ASSERT_EQ(convert_by_stages(samples, border), expected)
          << size << " bytes, border " << border;
    }
  }
  Tape noisy;
  noisy.noise = 90;
  noisy.jitter = 6;
  const Bytes recording = synthesize({random_bytes(3000, 1), random_bytes(300, 2)}, noisy);
  for (int border = 0; border <= 256; ++border) {
    const Conversion expected = reference_convert(recording, border);
    ASSERT_EQ(convert(recording, border), expected) << border;
    ASSERT_EQ(convert_by_stages(recording, border), expected) << border;
  }
}

}  // namespace
}  // namespace ferrite::test
