/*
 * Turns the scans of several takes and their merge into one JSON document. Each take's records are
 * written as its own scan found them and then pointed at the merged record they copy, while the
 * merged records point back at their source and copies. Both directions go through `in_map`, which
 * turns the merge's index of a take's record into its index in that take's scan. Indices count
 * from 0 in the code and from 1 in the document.
 */
#include "scan/show/takes_json.hpp"

#include <algorithm>

#include "scan/show/json.hpp"
#include "scan/show/record_map.hpp"

namespace ferrite {

namespace {

bool left_out(const Takes& takes, std::size_t take) {
  return std::ranges::find(takes.merge.left_out, take) != takes.merge.left_out.end();
}

// Each take's records as its own scan gives them, each with the merged record it is (a piece
// of) a copy of.
Json take_json(const Takes& takes, std::size_t t) {
  const TakeScan& take = takes.takes[t];
  Json records = records_json(take.scan, take.recording.rate);
  // Walks the merge, not the take's own list, so a record gets its number from the copies that
  // name it: two pieces of merged record 3 both get 3. The indexing needs `records_json` to give
  // one entry per scan record, in the scan's order.
  for (std::size_t m = 0; m < takes.merge.records.size(); ++m) {
    const auto& copies = takes.merge.records[m].copies;
    // `copies` may be shorter than the list of takes; a take beyond its end has no copy.
    if (t >= copies.size()) continue;
    for (const std::size_t r : copies[t]) records[takes.in_map[t][r]]["copy_of"] = m + 1;
  }
  // A record that no merged record claims gets an explicit null, so the key is there in each
  // entry.
  for (auto& r : records) {
    if (!r.contains("copy_of")) r["copy_of"] = nullptr;
  }
  return {{"number", t + 1},
          {"left_out", left_out(takes, t)},
          {"same_pass_as", takes.passes[t] == own_pass ? Json(nullptr) : Json(takes.passes[t] + 1)},
          {"setting", setting_json(take.scan)},
          {"records", records}};
}

Json merged_json(const Takes& takes) {
  Json records = Json::array();
  // The bytes of the merged records before this one: records of 100 and 50 bytes start at 0 and
  // 100. The doubts are placed from the same offset, so it moves on only after both are written.
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < takes.merge.records.size(); ++i) {
    const MergedRecord& r = takes.merge.records[i];
    const TakeScan& source = takes.takes[r.take];
    const ScanRecord& at = source.scan.records[takes.in_map[r.take][r.record]];
    const double rate = source.recording.rate;
    Json copies = Json::array();
    for (std::size_t t = 0; t < r.copies.size(); ++t) {
      if (r.copies[t].empty()) continue;
      Json numbers = Json::array();
      for (const std::size_t k : r.copies[t]) numbers.push_back(takes.in_map[t][k] + 1);
      copies.push_back({{"take", t + 1}, {"records", numbers}});
    }
    records.push_back(
        {{"number", i + 1},
         {"start", moment_json(at.start, rate)},
         {"end", moment_json(at.end, rate)},
         {"offset", offset},
         {"bytes", r.bytes.size()},
         {"status", status_name(r.status)},
         {"agree", r.agree},
         {"source", {{"take", r.take + 1}, {"record", takes.in_map[r.take][r.record] + 1}}},
         {"copies", copies},
         {"doubt", doubt_json(r.doubts, offset)},
         {"from", parts_json(r.parts)}});
    offset += r.bytes.size();
  }
  return records;
}

}  // namespace

Json takes_json(const Takes& takes, const std::string& image, int exit_status) {
  Json document = document_json("takes");
  Json recordings = Json::array();
  Json each = Json::array();
  for (std::size_t t = 0; t < takes.takes.size(); ++t) {
    recordings.push_back(recording_json(takes.takes[t].path, takes.takes[t].recording));
    each.push_back(take_json(takes, t));
  }
  Json groups = Json::array();
  for (std::size_t g = 0; g < takes.merge.groups.size(); ++g) {
    const TakeGroup& group = takes.merge.groups[g];
    Json numbers = Json::array();
    for (const std::size_t t : group.takes) numbers.push_back(t + 1);
    groups.push_back({{"takes", numbers},
                      {"backed", group.backed},
                      {"verified", group.verified},
                      {"kept", g == 0}});
  }
  Json out = Json::array();
  for (const std::size_t t : takes.merge.left_out) out.push_back(t + 1);
  document["recordings"] = recordings;
  document["takes"] = {{"takes", each}, {"groups", groups}, {"left_out", out}};
  document["records"] = merged_json(takes);
  std::vector<RecordStatus> statuses;
  for (const MergedRecord& r : takes.merge.records) statuses.push_back(r.status);
  document["verdict"] = verdict_json(statuses, image, takes.image().size(), exit_status);
  return document;
}

}  // namespace ferrite
