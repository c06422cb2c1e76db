#include "scan/takes/takes.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "ferrite/gap.hpp"
#include "scan/parallel.hpp"
#include "scan/show/record_map.hpp"
#include "scan/show/report.hpp"
#include "scan/takes/one_pass.hpp"
#include "scan/takes/tape_axis.hpp"

namespace ferrite {

namespace {

// The cast comes before the division so that the fraction survives: 66150 frames at a rate of
// 44100 give 1.5.
double seconds_of(const TakeScan& t) {
  return static_cast<double>(t.recording.frames) / t.recording.rate;
}

// A record that the recording cuts: it begins this close to the recording's start, or ends this
// close to its end, in seconds, and is of no length a tape holds. A take of part of the tape,
// played again to settle a record in doubt, begins and ends inside the records around it.
constexpr double cut_within = 0.1;

bool cut_by_the_recording(const TakeScan& t, std::size_t i) {
  const MapEntry& e = t.scan.map[i];
  return !accepted_record(e.bytes) && (e.start < cut_within || e.end > seconds_of(t) - cut_within);
}

// The records a take gives the merge, and for each the record of its map: an echo is none, and
// nor is a record the recording cuts where `partial` (another take holds more of the tape).
Take take_of(const TakeScan& t, bool partial, std::vector<std::size_t>& in_map) {
  Take take{t.path, {}};
  const Scan& s = t.scan;
  for (std::size_t i = 0; i < s.decode.records.size(); ++i) {
    if (s.map[i].status == RecordStatus::echo || (partial && cut_by_the_recording(t, i))) {
      continue;
    }
    in_map.push_back(i);
    const Record& r = s.decode.records[i];
    const auto first = s.decode.image.begin() + static_cast<std::ptrdiff_t>(r.offset);
    TakeRecord record{{first, first + static_cast<std::ptrdiff_t>(r.length)},
                      s.map[i].start,
                      s.map[i].end,
                      s.map[i].status == RecordStatus::accepted,
                      {}};
    // What the take backs byte by byte, where it weighed this record's bytes: a byte the image
    // holds from another reading than the one backed there is not.
    const RecordEvidence& e = s.evidence[i];
    if (s.map[i].status == RecordStatus::uncertain && e.backed.size() == r.length) {
      record.firm = e.backed;
      for (std::size_t x = 0; x < r.length; ++x) {
        record.firm[x] = e.backed[x] && record.bytes[x] == e.bytes[x];
      }
    }
    take.records.push_back(std::move(record));
  }
  return take;
}

// A take's copy of merged record `r` as one run of bytes, its pieces joined.
std::vector<std::uint8_t> copy_of(const Takes& takes, const MergedRecord& r, std::size_t take) {
  std::vector<std::uint8_t> bytes;
  const Decode& decode = takes.takes[take].scan.decode;
  for (const std::size_t k : r.copies[take]) {
    const Record& piece = decode.records[takes.in_map[take][k]];
    const auto first = decode.image.begin() + static_cast<std::ptrdiff_t>(piece.offset);
    bytes.insert(bytes.end(), first, first + static_cast<std::ptrdiff_t>(piece.length));
  }
  return bytes;
}

// "take 2", "takes 1 and 3".
std::string takes_named(const std::vector<std::size_t>& which) {
  std::string list;
  for (std::size_t i = 0; i < which.size(); ++i) {
    if (i > 0) list += i + 1 == which.size() ? " and " : ", ";
    list += std::to_string(which[i] + 1);
  }
  return (which.size() > 1 ? "takes " : "take ") + list;
}

// Where the doubt about a merged record lies: what its status rests on, the bytes in doubt
// stretch by stretch (at `first` in the image), and the takes whose copies are not the image's;
// for a record mended byte by byte, from how many takes.
std::vector<std::string> doubts_of(const Takes& takes, const MergedRecord& r, std::uint64_t first) {
  std::vector<std::string> doubts;
  switch (r.verdict) {
    case RecordStatus::conflict:
      doubts.push_back("the takes that read it firmly disagree");
      break;
    case RecordStatus::uncertain:
      doubts.push_back("no take reads it firmly");
      break;
    case RecordStatus::rejected:
      doubts.push_back("no take reads it at a length a record of a tape has");
      break;
    default:
      if (r.mended) {
        std::vector<std::string> from;
        for (const Part& p : r.parts) {
          if (std::ranges::find(from, p.reading) == from.end()) from.push_back(p.reading);
        }
        doubts.push_back("mended: put together byte by byte from " + std::to_string(from.size()) +
                         " takes");
      }
      return doubts;
  }
  // A few stretches by name, at their time in the take the image's copy comes from; the map
  // holds them all.
  constexpr std::size_t named_stretches = 3;
  if (!r.doubts.empty())
    doubts.push_back("in doubt, as take " + std::to_string(r.take + 1) + " has it:");
  for (std::size_t k = 0; k < r.doubts.size() && k < named_stretches; ++k) {
    doubts.push_back("  " + doubt_text(r.doubts[k], first));
  }
  if (r.doubts.size() > named_stretches) {
    doubts.push_back("  and " + std::to_string(r.doubts.size() - named_stretches) +
                     " more stretches (--map lists them all)");
  }
  std::vector<std::size_t> lost, other;
  for (std::size_t t = 0; t < r.copies.size(); ++t) {
    if (std::ranges::find(takes.merge.left_out, t) != takes.merge.left_out.end()) continue;
    if (r.copies[t].empty()) {
      lost.push_back(t);
    } else if (copy_of(takes, r, t) != r.bytes) {
      other.push_back(t);
    }
  }
  if (!other.empty()) {
    doubts.push_back(takes_named(other) + (other.size() > 1 ? " give" : " gives") +
                     " other bytes than the image");
  }
  if (!lost.empty()) {
    doubts.push_back(takes_named(lost) + (lost.size() > 1 ? " have" : " has") + " no copy of it");
  }
  return doubts;
}

}  // namespace

bool Takes::any_records() const {
  for (const TakeScan& t : takes) {
    if (!t.scan.decode.records.empty()) return true;
  }
  return false;
}

// Every merged record adds its bytes, whatever its verdict, a rejected one included.
std::vector<std::uint8_t> Takes::image() const {
  std::vector<std::uint8_t> image;
  for (const MergedRecord& r : merge.records)
    image.insert(image.end(), r.bytes.begin(), r.bytes.end());
  return image;
}

Takes scan_takes(const std::vector<std::string>& paths, const Progress& progress,
                 bool keep_waveforms) {
  Takes result;
  result.takes.resize(paths.size());
  // Each take's share of the progress, summed on whichever thread reports.
  std::mutex mutex;
  std::vector<std::pair<std::size_t, std::size_t>> shares(paths.size(), {0, 1});
  const auto report = [&](std::size_t take, std::size_t done, std::size_t total) {
    const std::lock_guard lock{mutex};
    shares[take] = {done, total};
    double sum = 0;
    for (const auto& [d, t] : shares) sum += static_cast<double>(d) / static_cast<double>(t);
    progress(static_cast<std::size_t>(1000 * sum), 1000 * paths.size());
  };
  // The takes share the cores rather than each asking for all of them.
  const std::size_t cores =
      (std::max(std::thread::hardware_concurrency(), 1u) + paths.size() - 1) / paths.size();
  // Each take on a thread of its own; where takes fail, the first of them in order says why.
  in_parallel(paths.size(), paths.size(), [&](std::size_t, std::size_t i) {
    TakeScan& t = result.takes[i];
    t.path = paths[i];
    t.recording = read_recording(paths[i]);
    t.scan = scan(
        std::move(t.recording),
        [&, i](std::size_t done, std::size_t total) { report(i, done, total); }, cores);
    if (keep_waveforms) {
      t.waveforms = waveforms_of(t.scan);
      t.pieces = kept_pieces(t.scan);
    }
    // Only the records are merged: the samples go as soon as the take is scanned.
    for (Signal& s : t.scan.signals) std::vector<std::uint8_t>().swap(s.samples);
  });

  std::vector<Take> takes;
  result.in_map.resize(result.takes.size());
  std::size_t most = 0;
  for (const TakeScan& t : result.takes) most = std::max(most, t.scan.map.size());
  for (std::size_t i = 0; i < result.takes.size(); ++i) {
    takes.push_back(
        take_of(result.takes[i], result.takes[i].scan.map.size() < most, result.in_map[i]));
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

TakesSummary summary_of(const Takes& takes, const std::string& image_path,
                        const std::string& svg_path) {
  TakesSummary summary;
  for (const TakeScan& t : takes.takes) {
    ReportContext context;
    context.path = t.path;
    context.audio = t.recording.audio;
    context.format = t.recording.format;
    context.rate = t.recording.rate;
    context.frames = t.recording.frames;
    summary.takes.push_back({t.path, what_was_read(context), &t.scan});
  }
  const auto paths = [&](const std::vector<std::size_t>& which) {
    std::vector<std::string> names;
    for (const std::size_t t : which) names.push_back(takes.takes[t].path);
    return names;
  };
  for (std::size_t i = 0; i < takes.passes.size(); ++i) {
    if (takes.passes[i] != own_pass) summary.same_pass.push_back({i, takes.passes[i]});
  }
  for (std::size_t i = 0; i < takes.takes.size(); ++i) {
    const Scan& s = takes.takes[i].scan;
    for (std::size_t r = 0; r < s.map.size(); ++r) {
      if (s.map[r].status == RecordStatus::echo ||
          std::ranges::find(takes.in_map[i], r) != takes.in_map[i].end()) {
        continue;
      }
      summary.cut_pieces.push_back(
          {i, s.map[r].start < cut_within, s.map[r].bytes, s.map[r].start});
    }
  }
  if (takes.merge.groups.size() > 1) {
    const TakeGroup& kept = takes.merge.groups[0];
    const TakeGroup& next = takes.merge.groups[1];
    summary.choice.push_back({paths(kept.takes), paths(next.takes), paths(takes.merge.left_out),
                              kept.backed, next.backed, kept.verified, next.verified,
                              kept.takes.size(), next.takes.size()});
  }
  std::uint64_t first = 0;
  for (const MergedRecord& r : takes.merge.records) {
    summary.records.push_back({r.bytes.size(), r.verdict, r.agree, r.take,
                               takes.takes[r.take].scan.map[takes.in_map[r.take][r.record]].start,
                               doubts_of(takes, r, first)});
    first += r.bytes.size();
  }
  // Files to suggest are named after the first take the image follows.
  std::string named_after = takes.takes.front().path;
  for (std::size_t t = 0; t < takes.takes.size(); ++t) {
    if (std::ranges::find(takes.merge.left_out, t) == takes.merge.left_out.end() &&
        !takes.takes[t].scan.decode.records.empty()) {
      named_after = takes.takes[t].path;
      break;
    }
  }
  VerdictLine& verdict = summary.verdict;
  verdict.takes = true;
  verdict.recording = named_after;
  verdict.image = image_path;
  verdict.svg = svg_path;
  verdict.left_out = paths(takes.merge.left_out);
  for (const MergedRecord& r : takes.merge.records) {
    verdict.statuses.push_back(r.verdict);
    verdict.bytes += r.bytes.size();
  }
  return summary;
}

void write_takes_csv(std::FILE* out, const Takes& takes) {
  std::fprintf(out, "record,bytes,status,agree,source,doubt,from\n");
  for (std::size_t i = 0; i < takes.merge.records.size(); ++i) {
    const MergedRecord& r = takes.merge.records[i];
    const TakeScan& source = takes.takes[r.take];
    std::fprintf(out, "%zu,%zu,%s,%zu,%s@%.3f,%s,%s\n", i + 1, r.bytes.size(),
                 status_name(r.verdict), r.agree, source.path.c_str(),
                 source.scan.map[takes.in_map[r.take][r.record]].start,
                 doubt_items(r.doubts).c_str(), part_items(r.parts).c_str());
  }
}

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
    const auto& map = takes.takes[take].scan.map;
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
    for (const MapEntry& e : take.scan.map) {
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
    picture.merged.marks.push_back({axes[r.take](start), axes[r.take](end), r.verdict, i + 1});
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
    last = std::max(last, axes[t](seconds_of(takes.takes[t])));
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
