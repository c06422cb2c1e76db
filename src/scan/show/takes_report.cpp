#include "scan/show/takes_report.hpp"

#include <algorithm>

#include "scan/show/paragraph.hpp"
#include "scan/show/record_map.hpp"
#include "scan/show/report.hpp"

namespace ferrite {

namespace {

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
      print_wrapped(out, doubt, doubt_indent + doubt.find_first_not_of(' '), true);
    }
  }
  std::fprintf(out, "\n");
  print_verdict_line(out, summary.verdict);
}

}  // namespace ferrite
