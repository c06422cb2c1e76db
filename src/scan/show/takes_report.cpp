/*
 * Reports several takes as text in two steps. `summary_of` first gathers what the report needs
 * from the takes and their merge, with the doubts about each merged record already put into words;
 * `print_takes` then writes that summary without going back to the merge. The summary points at
 * the scans inside the takes instead of copying them, so the takes must stay alive and in place
 * until it is printed. Takes and records count from 0 in the summary and get their 1 added where
 * text is made.
 */
#include "scan/show/takes_report.hpp"

#include <algorithm>

#include "scan/show/paragraph.hpp"
#include "scan/show/record_map.hpp"
#include "scan/show/report.hpp"

namespace ferrite {

namespace {

// "take 2", "takes 1 and 3".
std::string takes_named(const std::vector<std::size_t>& which) {
  std::string list;
  for (std::size_t i = 0; i < which.size(); ++i) {
    // The last name is joined by "and", those before it by commas: indices 0, 1 and 3 give "takes
    // 1, 2 and 4".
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
  // A conflict, an uncertain or a rejected record goes on to the stretches and the comparison of
  // takes below; any other status returns from the default branch, with at most the one line about
  // mending.
  switch (r.status) {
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
        // A reading that supplied several parts counts once: parts from A, B and A again make 2
        // takes.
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
  // With five stretches in doubt, three are named and this line says "and 2 more".
  if (r.doubts.size() > named_stretches) {
    doubts.push_back("  and " + std::to_string(r.doubts.size() - named_stretches) +
                     " more stretches (--map lists them all)");
  }
  std::vector<std::size_t> lost, other;
  for (std::size_t t = 0; t < r.copies.size(); ++t) {
    // A take of another tape is not expected to hold this record, so its missing or differing copy
    // says nothing about it.
    if (std::ranges::find(takes.merge.left_out, t) != takes.merge.left_out.end()) continue;
    // The two lists exclude each other: a take with no copy is lost, and one whose copy differs
    // from the image's bytes anywhere is other.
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

// "a.wav", "a.wav and b.wav", "a.wav, b.wav and c.wav": sorted, so that the order the takes
// were given in does not change the line.
std::string names_of(std::vector<std::string> names) {
  std::ranges::sort(names);
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
    list += names[i];
  }
  return list;
}

// The reasons form a chain of ties: records backed, then records verified, then number of takes,
// then the name. Each later branch says "as many" of what came before without testing it, so the
// wording holds only if the kept group ranks at or above the next one by this same order. With 12
// backed against 9 it stops at the first reason.
void print_choice_of_tape(std::FILE* out, const TapeChoice& c) {
  const std::string others = names_of(c.next);
  std::string why;
  if (c.kept_backed > c.next_backed) {
    why = std::to_string(c.kept_backed) + " accepted or verified against " +
          std::to_string(c.next_backed) + " for " + others;
  } else {
    why = "as many accepted or verified as " + others;
    if (c.kept_verified > c.next_verified) {
      why += ", but more verified: " + std::to_string(c.kept_verified) + " against " +
             std::to_string(c.next_verified);
    } else if (c.kept_takes > c.next_takes) {
      why += ", as many verified, from more takes";
    } else {
      why += ", as many verified, from as many takes; of the two, it comes first by name";
    }
  }
  std::fprintf(out, "\n");
  print_wrapped(out, "The takes are not all of one tape: the image follows " + names_of(c.kept) +
                         ", whose records give " + why + ". " + names_of(c.left_out) +
                         (c.left_out.size() == 1 ? " is" : " are") + " left out.");
}

// Counts of a take's records by their status, as its own scan gives them.
std::string counted(const Scan& scan) {
  std::string counts;
  // Only these three statuses are counted by name. A record of another status, an echo for one, is
  // still in the total, so the counts can add up to less than it.
  for (const RecordStatus s :
       {RecordStatus::accepted, RecordStatus::uncertain, RecordStatus::rejected}) {
    const auto n =
        std::ranges::count_if(scan.records, [&](const ScanRecord& e) { return e.status == s; });
    if (n > 0) counts += (counts.empty() ? "" : ", ") + std::to_string(n) + " " + status_name(s);
  }
  return records_of(scan.records.size()) + (counts.empty() ? "" : ": " + counts);
}

constexpr std::size_t take_indent = 2, doubt_indent = 8;

}  // namespace

void print_takes(std::FILE* out, const TakesSummary& summary, bool verbose) {
  for (std::size_t i = 0; i < summary.takes.size(); ++i) {
    const TakeSummary& t = summary.takes[i];
    print_wrapped(out, "Take " + std::to_string(i + 1) + ": " + t.path, take_indent);
    print_wrapped(out,
                  t.read + ": " +
                      (t.scan->chosen ? counted(*t.scan) : "no border finds a single record") + ".",
                  take_indent, true);
    if (verbose) {
      print_wrapped(out,
                    "Border " + std::to_string(t.scan->signal().choice->border) + ", " +
                        setting_text(*t.scan) + ".",
                    take_indent, true);
    }
  }
  for (const auto& [take, same] : summary.same_pass) {
    print_wrapped(out,
                  "Take " + std::to_string(take + 1) + " is the same pass of the tape as take " +
                      std::to_string(same + 1) +
                      " (a copy of it, or converted from it): the two count as one take, and "
                      "neither verifies the other.",
                  take_indent);
  }
  for (const CutPiece& c : summary.cut_pieces) {
    print_wrapped(out,
                  "Take " + std::to_string(c.take + 1) + (c.begins ? " begins" : " ends") +
                      " inside a record: its piece of " + std::to_string(c.bytes) + " bytes at " +
                      clock_time(c.start) + " is left out.",
                  take_indent);
  }
  for (const TapeChoice& c : summary.choice) print_choice_of_tape(out, c);
  // Without merged records there is neither a table nor a verdict line; the takes above are still
  // listed.
  if (summary.records.empty()) {
    std::fprintf(out, "\nNo take gives a single record: no image written.\n");
    return;
  }
  std::fprintf(out, "\nrecord     bytes  status     agree  from\n");
  for (std::size_t i = 0; i < summary.records.size(); ++i) {
    const MergedRow& r = summary.records[i];
    std::fprintf(out, "%6zu  %8llu  %-9s  %5zu  take %zu at %s\n", i + 1,
                 static_cast<unsigned long long>(r.bytes), status_name(r.status), r.agree,
                 r.take + 1, clock_time(r.start).c_str());
    for (const std::string& doubt : r.doubts) {
      // Stretch lines begin with two spaces, and those are added to the indent: 8 for a plain
      // doubt, 10 for a stretch. `doubts_of` makes no blank line, so a character other than a
      // space is always found.
      print_wrapped(out, doubt, doubt_indent + doubt.find_first_not_of(' '), true);
    }
  }
  std::fprintf(out, "\n");
  print_verdict_line(out, summary.verdict);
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
  // A take whose entry is `own_pass` stands for itself; any other entry is the index of the take
  // it shares a pass with.
  for (std::size_t i = 0; i < takes.passes.size(); ++i) {
    if (takes.passes[i] != own_pass) summary.same_pass.push_back({i, takes.passes[i]});
  }
  for (std::size_t i = 0; i < takes.takes.size(); ++i) {
    const Scan& s = takes.takes[i].scan;
    for (std::size_t r = 0; r < s.records.size(); ++r) {
      const ScanRecord& record = s.records[r];
      // Cut pieces are not marked as such in the scan: they are what remains when echoes and the
      // records the merge took in, those listed in `in_map`, are set aside.
      if (record.status == RecordStatus::echo ||
          std::ranges::find(takes.in_map[i], r) != takes.in_map[i].end()) {
        continue;
      }
      // The start time alone decides the wording: a piece that starts before `cut_within` is said
      // to be at the take's beginning, any other at its end.
      summary.cut_pieces.push_back({i, record.start < cut_within, record.length, record.start});
    }
  }
  // A single group means there was nothing to choose, and `choice` stays empty. With more, the
  // kept group is compared with the second only, though the names left out come from the whole
  // merge.
  if (takes.merge.groups.size() > 1) {
    const TakeGroup& kept = takes.merge.groups[0];
    const TakeGroup& next = takes.merge.groups[1];
    summary.choice.push_back({paths(kept.takes), paths(next.takes), paths(takes.merge.left_out),
                              kept.backed, next.backed, kept.verified, next.verified,
                              kept.takes.size(), next.takes.size()});
  }
  // Where the current record begins in the image, passed on so that its doubts are given at image
  // offsets; it grows only after the record is added.
  std::uint64_t first = 0;
  for (const MergedRecord& r : takes.merge.records) {
    summary.records.push_back(
        {r.bytes.size(), r.status, r.agree, r.take,
         takes.takes[r.take].scan.records[takes.in_map[r.take][r.record]].start,
         doubts_of(takes, r, first)});
    first += r.bytes.size();
  }
  // Files to suggest are named after the first take the image follows.
  std::string named_after = takes.takes.front().path;
  // Takes that are left out or have no records are passed over. If that leaves none, the name
  // stays that of the first take given.
  for (std::size_t t = 0; t < takes.takes.size(); ++t) {
    if (std::ranges::find(takes.merge.left_out, t) == takes.merge.left_out.end() &&
        !takes.takes[t].scan.records.empty()) {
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
  // The byte total is the sum of the merged records' sizes, the value `first` ended on above.
  for (const MergedRecord& r : takes.merge.records) {
    verdict.statuses.push_back(r.status);
    verdict.bytes += r.bytes.size();
  }
  return summary;
}

}  // namespace ferrite
