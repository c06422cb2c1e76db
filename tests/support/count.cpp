#include "count.hpp"

#include "record_stages.hpp"

namespace ferrite::test {

namespace {

// Takes the decoded bytes in place of the tape image writer: they are only counted.
struct ByteCounter {
  void putbyte(int byte) {
    if (byte >= 0) ++totalcount;
  }
  std::uint64_t totalcount = 0;
};

struct GapCounter {
  void operator()(const Gap& gap) {
    ++score.gaps;
    score.accepted += accepted_record(gap.length);
    score.rejected += !accepted(gap.length);
  }
  Score score;
};

struct RecordCounter {
  void run(const DecodedRun&) {}
  void silence(std::uint64_t total) {
    tally.accepted += accepted_record(total - last);
    tally.rejected += !accepted(total - last);
    last = total;
  }
  Tally tally;
  std::uint64_t last = 0;
};

struct Counters {
  Counts counts() {
    // The bytes after the last silence are a record too, though nothing follows them.
    records.silence(writer.totalcount);
    Score report = gaps.score;
    report.bytes = writer.totalcount;
    return Counts{report, records.tally};
  }
  ByteCounter writer;
  GapCounter gaps;
  RecordCounter records;
};

}  // namespace

Counts count(std::span<const std::uint8_t> samples, int border, Polarity polarity) {
  Counters counters;
  auto timing = record_pipeline(counters.writer, counters.gaps, counters.records);
  measure(samples, border, polarity, timing);
  return counters.counts();
}

}  // namespace ferrite::test
