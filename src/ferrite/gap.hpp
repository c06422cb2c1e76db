// Gap report: a line on standard output at each gap in the tape signal, giving the running
// number of bytes decoded and, for a record of a length a tape does not hold, an error.
//
// A gap is the tenth 0-cell in a row outside a frame; a record is what was decoded between
// two gaps, or from the start to the first.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ferrite/frame.hpp"

namespace ferrite {

inline constexpr int gap_cells = 10;

// Records come in units of 1280 bytes, and a tape may end one 256 or 1024 bytes into a unit.
constexpr bool accepted(std::uint64_t length) {
  const std::uint64_t rest = length % 1280;
  return rest == 0 || rest == 256 || rest == 1024;
}

// A record of a length a tape holds: accepted, and not empty, since the first report can find
// no bytes at all before it.
constexpr bool accepted_record(std::uint64_t length) {
  return length != 0 && accepted(length);
}

// What one gap report says.
struct Gap {
  // Bytes decoded so far.
  std::uint64_t total;
  // Bytes of the record that just ended.
  std::uint64_t length;
  // Two reports to a block: the number of reports before this one, halved.
  std::uint64_t block;
};

// Prints each gap report as its line.
struct GapPrinter {
  void operator()(const Gap& gap) const;

  std::FILE* out;
};

// Watches the cells on their way to the frame decoder and reports each gap to `report`. Holds
// the frame decoder and the report by value or, given reference types, by reference.
template <class Frames, class Report>
struct GapReport {
  constexpr GapReport(Frames frames, const std::uint64_t& totalcount, Report report)
      : frames(static_cast<Frames>(frames)),
        totalcount(totalcount),
        report(static_cast<Report>(report)) {}

  constexpr void putbit(int cell) {
    if (!frames.busy && cell == 0) {
      if (++count == gap_cells) gap();
      return;
    }
    count = 0;
    frames.putbit(cell);
  }

  // n cells of one value, exactly as n calls of putbit; gives what they did to the frames.
  constexpr RunFrames putbits(int cell, int n) {
    const RunFrames run = frames.putbits(cell, n);
    const auto idle = static_cast<std::uint64_t>(n - run.taken);
    if (run.taken != 0) count = 0;
    if (count < gap_cells && count + idle >= gap_cells) gap();
    count += idle;
    return run;
  }

  constexpr void gap() {
    report(Gap{totalcount, totalcount - old, reports / 2});
    old = totalcount;
    ++reports;
  }

  Frames frames;
  const std::uint64_t& totalcount;
  Report report;
  // Idle 0-cells in a row; only the moment it reaches gap_cells matters.
  std::uint64_t count = 0;
  // totalcount at the previous report.
  std::uint64_t old = 0;
  // Reports made so far, two to a block (Gap::block).
  std::uint64_t reports = 0;
};

template <class Frames, class Report>
GapReport(Frames&, const std::uint64_t&, Report&) -> GapReport<Frames&, Report&>;

}  // namespace ferrite
