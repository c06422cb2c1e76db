#include "scan/show/takes_picture.hpp"

#include <algorithm>
#include <utility>

namespace ferrite {

TakesPicture picture_of(const Takes& takes) {
  const std::vector<MergedRecord>& records = takes.merge.records;
  const std::size_t n = takes.takes.size();
  // The take the axis follows: the first the image follows that has records.
  std::size_t axis_take = 0;
  if (!takes.merge.groups.empty() && !takes.merge.groups.front().takes.empty()) {
    axis_take = takes.merge.groups.front().takes.front();
  }
  // The span in its take of a copy: of its first record of the merge to its last.
  const auto span_of = [&](std::size_t take, const std::vector<std::size_t>& copy) {
    const auto& map = takes.takes[take].scan.records;
    return std::pair{map[takes.in_map[take][copy.front()]].start,
                     map[takes.in_map[take][copy.back()]].end};
  };
  // A take the merge does not hold has no copy of any record.
  static const std::vector<std::size_t> none;
  const auto copy = [&](const MergedRecord& r,
                        std::size_t take) -> const std::vector<std::size_t>& {
    return take < r.copies.size() ? r.copies[take] : none;
  };
  std::vector<TapeAxis> axes(n);
  for (std::size_t t = 0; t < n; ++t) {
    for (const MergedRecord& r : records) {
      if (t == axis_take || copy(r, t).empty() || copy(r, axis_take).empty()) continue;
      const auto [start, end] = span_of(t, copy(r, t));
      const auto [tape_start, tape_end] = span_of(axis_take, copy(r, axis_take));
      axes[t].add(start, tape_start);
      axes[t].add(end, tape_end);
    }
  }

  TakesPicture picture;
  for (std::size_t t = 0; t < n; ++t) {
    const TakeScan& take = takes.takes[t];
    const bool left_out = std::ranges::find(takes.merge.left_out, t) != takes.merge.left_out.end();
    Strip strip{
        take.path +
            (left_out ? " (left out: of another tape than the takes the image follows)" : ""),
        {},
        {}};
    const auto add_spot = [&](Spot spot) {
      strip.spots.push_back({axes[t](spot.start), axes[t](spot.end), std::move(spot.what)});
    };
    for (const ScanRecord& e : take.scan.records) {
      strip.marks.push_back(
          {axes[t](e.start), axes[t](e.end), left_out ? RecordStatus::left_out : e.status, 0});
      for (const Doubt& d : e.doubts) add_spot(spot_of(d));
    }
    for (const Damage& d : take.scan.damage) add_spot(spot_of(d));
    picture.takes.push_back(std::move(strip));
  }
  picture.merged.label = "merged";
  for (std::size_t i = 0; i < records.size(); ++i) {
    const MergedRecord& r = records[i];
    const auto [start, end] = span_of(r.take, copy(r, r.take));
    picture.merged.marks.push_back({axes[r.take](start), axes[r.take](end), r.status, i + 1});
    // The doubts lie at their times in the first take named that holds the record in one piece.
    for (std::size_t take = 0; take < n; ++take) {
      if (copy(r, take).size() != 1) continue;
      for (const Doubt& d : r.doubts) {
        const Spot spot = spot_of(d);
        picture.merged.spots.push_back({axes[take](spot.start), axes[take](spot.end), spot.what});
      }
      break;
    }
    std::optional<std::pair<std::size_t, std::size_t>> above;
    for (std::size_t take = 0; take < n; ++take) {
      for (const std::size_t record : copy(r, take)) {
        picture.takes[take].marks[takes.in_map[take][record]].number = i + 1;
      }
      if (copy(r, take).empty()) continue;
      const std::size_t first = takes.in_map[take][copy(r, take).front()];
      if (above) picture.joins.push_back({above->first, above->second, take, first});
      above = {take, first};
    }
    if (above) picture.joins.push_back({above->first, above->second, n, i});
  }

  // The axis runs from the earliest time of any take to the latest.
  double first = 0, last = 0;
  for (std::size_t t = 0; t < n; ++t) {
    first = std::min(first, axes[t](0));
    last = std::max(last, axes[t](takes.takes[t].seconds()));
  }
  const auto shift = [&](Strip& strip) {
    for (Mark& m : strip.marks) m.start -= first, m.end -= first;
    for (Spot& s : strip.spots) s.start -= first, s.end -= first;
  };
  for (Strip& strip : picture.takes) shift(strip);
  shift(picture.merged);
  picture.seconds = last - first;
  picture.axes = std::move(axes);
  picture.first = first;
  return picture;
}

}  // namespace ferrite
