#include "scan/takes/takes.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "scan/parallel.hpp"
#include "scan/show/record_map.hpp"
#include "scan/show/report.hpp"
#include "scan/takes/one_pass.hpp"

namespace ferrite {

namespace {

// The records a take gives the merge, and for each the record of its map: an echo is none.
Take take_of(const TakeScan& t, std::vector<std::size_t>& in_map) {
  Take take{t.path, {}};
  const Scan& s = t.scan;
  for (std::size_t i = 0; i < s.decode.records.size(); ++i) {
    if (s.map[i].status == RecordStatus::echo) continue;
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

double seconds_of(const TakeScan& t) {
  return static_cast<double>(t.recording.frames) / t.recording.rate;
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

std::vector<std::uint8_t> Takes::image() const {
  std::vector<std::uint8_t> image;
  for (const MergedRecord& r : merge.records)
    image.insert(image.end(), r.bytes.begin(), r.bytes.end());
  return image;
}

Takes scan_takes(const std::vector<std::string>& paths, const Progress& progress) {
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
    // Only the records are merged: the samples go as soon as the take is scanned.
    for (Signal& s : t.scan.signals) std::vector<std::uint8_t>().swap(s.samples);
  });

  std::vector<Take> takes;
  result.in_map.resize(result.takes.size());
  for (std::size_t i = 0; i < result.takes.size(); ++i) {
    takes.push_back(take_of(result.takes[i], result.in_map[i]));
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

std::vector<Strip> strips_of(const Takes& takes, std::vector<Join>& joins) {
  std::vector<Strip> strips;
  for (std::size_t i = 0; i < takes.takes.size(); ++i) {
    const TakeScan& t = takes.takes[i];
    const bool left_out = std::ranges::find(takes.merge.left_out, i) != takes.merge.left_out.end();
    Strip strip{
        t.path + (left_out ? " (left out: of another tape than the takes the image follows)" : ""),
        seconds_of(t),
        {}};
    for (const MapEntry& e : t.scan.map) {
      strip.marks.push_back({e.start, e.end, left_out ? RecordStatus::left_out : e.status, 0});
    }
    strips.push_back(std::move(strip));
  }
  for (std::size_t i = 0; i < takes.merge.records.size(); ++i) {
    const MergedRecord& r = takes.merge.records[i];
    std::optional<std::pair<std::size_t, std::size_t>> above;
    for (std::size_t take = 0; take < r.copies.size(); ++take) {
      for (const std::size_t record : r.copies[take]) {
        Mark& mark = strips[take].marks[takes.in_map[take][record]];
        mark.status = r.verdict;
        mark.number = i + 1;
      }
      if (r.copies[take].empty()) continue;
      const std::size_t first = takes.in_map[take][r.copies[take].front()];
      if (above) joins.push_back({above->first, above->second, take, first});
      above = {take, first};
    }
  }
  return strips;
}

}  // namespace ferrite
