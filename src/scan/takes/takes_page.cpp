#include "scan/takes/takes_page.hpp"

#include "scan/show/report_page.hpp"

namespace ferrite {

Json takes_page_json(const Takes& takes) {
  const TakesPicture picture = picture_of(takes);
  Json rows = Json::array();
  for (const Strip& s : picture.takes) rows.push_back(strip_json(s));
  Json records = Json::array();
  std::uint64_t left = 0;
  for (const MergedRecord& r : takes.merge.records) {
    // Each take's samples are gone once it is scanned: the takes' doubtful bytes are counted,
    // not drawn.
    for (const Doubt& d : r.doubts) left += d.count;
    records.push_back({{"hex", hex_of(r.bytes)}, {"waveforms", Json::array()}});
  }
  return {{"statuses", statuses_json()},
          {"seconds", picture.seconds},
          {"envelope", nullptr},
          {"rows", rows},
          {"merged_row", strip_json(picture.merged)},
          {"records", records},
          {"waveforms_left", left}};
}

}  // namespace ferrite
