/*
 * Turns the evidence gathered for each record into a status, a reason and the bytes kept for it,
 * then lays those bytes end to end. The offsets set while judging hold in the joined image only if
 * the records keep their order and bytes in between.
 */
#include "scan/sweep/scan_record.hpp"

#include <algorithm>

#include "ferrite/gap.hpp"

namespace ferrite {

namespace {

// The first case that holds decides, so a record both unbacked and disputed by polarity reports
// only the former.
void judge(ScanRecord& r) {
  const RecordEvidence& e = r.evidence;
  const auto own = static_cast<std::uint64_t>(r.decoded.size());
  r.doubts.clear();
  r.parts.clear();
  if (r.print_through) {
    r.status = RecordStatus::echo;
    r.doubted = Doubted::not_at_all;
    r.length = 0;
    r.bytes.clear();
    return;
  }
  if (e.readings.empty()) {
    r.status = RecordStatus::rejected;
    r.doubted = Doubted::no_reading;
    r.length = own;
    r.bytes = r.decoded;
    return;
  }
  if (e.bytes.empty()) {
    r.status = RecordStatus::uncertain;
    r.doubted = Doubted::not_read_again;
    r.length = own;
    r.bytes = r.decoded;
    r.doubts = {{0, own, r.start}};
    return;
  }
  // This is the weighed length even where the decode's own bytes are kept below, so it can differ
  // from the size of `bytes`.
  r.length = e.bytes.size();
  r.parts = e.parts;
  if (!e.stands()) {
    r.status = RecordStatus::uncertain;
    r.doubted = Doubted::not_backed;
    r.doubts = e.doubts;
  } else if (r.disputed_by_polarity) {
    r.status = RecordStatus::uncertain;
    r.doubted = Doubted::other_polarity;
    r.doubts = {{0, r.length, r.start}};
  } else {
    r.status = RecordStatus::accepted;
    r.doubted = Doubted::not_at_all;
  }
  // An uncertain record's own bytes are as likely as the weighed ones, and ferrite gives them;
  // unless they are of a length no tape holds.
  const bool weighed = r.status == RecordStatus::accepted || !accepted_record(own);
  r.bytes = weighed ? e.bytes : r.decoded;
}

}  // namespace

void judge_records(std::vector<ScanRecord>& records, const ReadAt& chosen) {
  std::uint64_t offset = 0;
  for (ScanRecord& r : records) {
    judge(r);
    // An echo adds no bytes, so it shares its offset with the record after it.
    r.offset = offset;
    offset += r.bytes.size();
    r.read_elsewhere = r.bytes != r.decoded;
    r.read_at = chosen;
    // Only preparation and border can differ from the chosen decode; channel and polarity stay.
    if (r.read_elsewhere) {
      r.read_at.preparation = r.evidence.preparation;
      r.read_at.setting.border = r.evidence.border;
    }
  }
}

std::vector<std::uint8_t> image_of(std::span<const ScanRecord> records) {
  std::vector<std::uint8_t> image;
  for (const ScanRecord& r : records) image.insert(image.end(), r.bytes.begin(), r.bytes.end());
  return image;
}

std::vector<std::vector<std::size_t>> joined_in_report(std::span<const ScanRecord> records) {
  std::vector<std::vector<std::size_t>> runs;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!records[i].joined_with_next || i + 1 == records.size()) continue;
    // A run opens only where the record before does not join: flags true, true, false give one
    // run, 0, 1, 2.
    if (i == 0 || !records[i - 1].joined_with_next) runs.emplace_back(1, i);
    runs.back().push_back(i + 1);
  }
  return runs;
}

}  // namespace ferrite
