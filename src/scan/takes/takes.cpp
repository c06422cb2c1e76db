#include "scan/takes/takes.hpp"

#include <algorithm>
#include <utility>

#include "ferrite/gap.hpp"
#include "scan/takes/one_pass.hpp"

namespace ferrite {

namespace {

bool cut_by_the_recording(const TakeScan& t, std::size_t i) {
  const ScanRecord& e = t.scan.records[i];
  return !accepted_record(e.length) && (e.start < cut_within || e.end > t.seconds() - cut_within);
}

// The records a take gives the merge, and for each the record of its map: an echo is none, and
// nor is a record the recording cuts where `partial` (another take holds more of the tape).
Take take_of(const TakeScan& t, bool partial, std::vector<std::size_t>& in_map) {
  Take take{t.path, {}};
  const Scan& s = t.scan;
  for (std::size_t i = 0; i < s.records.size(); ++i) {
    const ScanRecord& r = s.records[i];
    if (r.status == RecordStatus::echo || (partial && cut_by_the_recording(t, i))) continue;
    in_map.push_back(i);
    TakeRecord record{r.bytes, r.start, r.end, r.status == RecordStatus::accepted, {}};
    // What the take backs byte by byte, where it weighed this record's bytes: a byte the image
    // holds from another reading than the one backed there is not.
    const RecordEvidence& e = r.evidence;
    if (r.status == RecordStatus::uncertain && e.backed.size() == r.bytes.size()) {
      record.firm = e.backed;
      for (std::size_t x = 0; x < r.bytes.size(); ++x) {
        record.firm[x] = e.backed[x] && record.bytes[x] == e.bytes[x];
      }
    }
    take.records.push_back(std::move(record));
  }
  return take;
}

}  // namespace

std::vector<std::uint8_t> copy_of(const Takes& takes, const MergedRecord& r, std::size_t take) {
  std::vector<std::uint8_t> bytes;
  const std::vector<ScanRecord>& records = takes.takes[take].scan.records;
  for (const std::size_t k : r.copies[take]) {
    const ScanRecord& piece = records[takes.in_map[take][k]];
    bytes.insert(bytes.end(), piece.bytes.begin(), piece.bytes.end());
  }
  return bytes;
}

bool Takes::any_records() const {
  for (const TakeScan& t : takes) {
    if (!t.scan.records.empty()) return true;
  }
  return false;
}

std::vector<std::uint8_t> Takes::image() const {
  std::vector<std::uint8_t> image;
  for (const MergedRecord& r : merge.records)
    image.insert(image.end(), r.bytes.begin(), r.bytes.end());
  return image;
}

Takes merge_scans(std::vector<TakeScan> scans) {
  Takes result;
  result.takes = std::move(scans);
  std::vector<Take> takes;
  result.in_map.resize(result.takes.size());
  std::size_t most = 0;
  for (const TakeScan& t : result.takes) most = std::max(most, t.scan.records.size());
  for (std::size_t i = 0; i < result.takes.size(); ++i) {
    takes.push_back(
        take_of(result.takes[i], result.takes[i].scan.records.size() < most, result.in_map[i]));
  }
  result.merge = merge_takes(takes);
  // Takes of one pass count as one: merged again knowing which they are.
  result.passes = passes_of(takes, result.merge);
  if (std::ranges::any_of(result.passes, [](std::size_t p) { return p != own_pass; })) {
    for (std::size_t i = 0; i < takes.size(); ++i) takes[i].pass = result.passes[i];
    result.merge = merge_takes(takes);
  }
  return result;
}

}  // namespace ferrite
