#include "scan/show/takes_page.hpp"

#include "scan/show/report_page.hpp"
#include "scan/show/takes_picture.hpp"

namespace ferrite {

namespace {

// The strips each take kept around `byte` of merged record `r`, from the takes that hold it in
// one piece; each strip says its take and the time in it.
Json strips_of(const Takes& takes, std::span<const Waveforms> kept, const MergedRecord& r,
               std::uint64_t byte) {
  Json strips = Json::array();
  for (std::size_t t = 0; t < r.copies.size(); ++t) {
    if (r.copies[t].size() != 1) continue;
    const std::size_t record = takes.in_map[t][r.copies[t].front()];
    for (const Waveform& w : kept[t].shown) {
      if (w.record != record || w.byte != byte) continue;
      const Json drawn = waveform_json(w, t + 1);
      for (Json strip : drawn["strips"]) {
        strip["seconds"] = w.seconds;
        strips.push_back(strip);
      }
    }
  }
  return strips;
}

// What each take that holds merged record `r` in one piece read at `byte`, and whether it backs
// it: the value the merge weighed beside the others.
Json values_at(const Takes& takes, const MergedRecord& r, std::uint64_t byte) {
  Json values = Json::array();
  for (std::size_t t = 0; t < r.copies.size(); ++t) {
    if (r.copies[t].size() != 1) continue;
    const RecordEvidence& e =
        takes.takes[t].scan.records[takes.in_map[t][r.copies[t].front()]].evidence;
    if (byte >= e.bytes.size()) continue;
    values.push_back({{"take", t + 1}, {"value", e.bytes[byte]}, {"backed", e.backed[byte]}});
  }
  return values;
}

}  // namespace

Json takes_page_json(const Takes& takes, std::span<const Waveforms> kept) {
  const TakesPicture picture = picture_of(takes);
  Json rows = Json::array();
  for (const Strip& s : picture.takes) rows.push_back(strip_json(s));
  std::vector<std::vector<Doubt>> doubts;
  for (const MergedRecord& r : takes.merge.records) doubts.push_back(r.doubts);
  const std::vector<std::uint64_t> shares = waveform_shares(doubts);
  Json records = Json::array();
  std::uint64_t left = 0;
  for (std::size_t m = 0; m < takes.merge.records.size(); ++m) {
    const MergedRecord& r = takes.merge.records[m];
    Json waveforms = Json::array();
    std::uint64_t share = shares[m];
    for (const Doubt& d : r.doubts) {
      for (std::uint64_t k = 0; k < d.count; ++k) {
        const std::uint64_t byte = d.offset + k;
        const Json strips = share ? strips_of(takes, kept, r, byte) : Json::array();
        if (strips.empty()) {
          ++left;
          continue;
        }
        --share;
        waveforms.push_back({{"byte", byte},
                             {"seconds", strips.front()["seconds"]},
                             {"strips", strips},
                             {"takes", values_at(takes, r, byte)}});
      }
    }
    records.push_back({{"hex", hex_of(r.bytes)}, {"waveforms", waveforms}});
  }
  return {{"statuses", statuses_json()},
          {"seconds", picture.seconds},
          {"envelope", nullptr},
          {"speed", nullptr},
          {"setting_svg", nullptr},
          {"rows", rows},
          {"merged_row", strip_json(picture.merged)},
          {"records", records},
          {"waveforms_left", left}};
}

}  // namespace ferrite
