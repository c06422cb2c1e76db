// Merging several takes of one tape: the records each take decoded are matched across the
// takes by their content and in their order, and each record of the tape gets the copy that
// the takes support best, with a verdict that says how well.
//
// The tape format carries no checksum, so agreement between takes is the only evidence that a
// record came off the tape right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scan/sweep/status.hpp"

namespace ferrite {

struct TakeRecord {
  std::vector<std::uint8_t> bytes;
  // Seconds in the take's recording.
  double start = 0, end = 0;
  // The take on its own called this record accepted. Only then does its copy vote in the
  // merge.
  bool backed = false;
};

struct Take {
  // As the user gave it.
  std::string name;
  std::vector<TakeRecord> records;
};

// A take's copy of a record of the tape is its records matched to it, one after another: one
// record, or the pieces of a record that a dropout split. Only a copy of one record can be of
// an accepted length: a take that saw a gap inside a record did not read it whole.
//
// A copy votes only where its take backs it: a copy of one record, of an accepted length, that
// its take on its own called accepted. Takes differ in their noise but share what the deck and
// the program do to every pass, so copies that agree prove nothing unless each is backed on
// its own, and a record of a length that is not accepted is never good however many takes
// read it the same way.
//
// The verdict on a record of the tape is the status of the merged record, one of:
// - verified: two or more voting copies agree byte for byte, more than on any other voting
//   copy;
// - majority: no two voting copies alike, three or more of them of one accepted length (more
//   than of any other length), and at every byte more than half of those agree: the bytes are
//   those majorities;
// - accepted: the only voting copy. Copies that do not vote leave it accepted, whether they
//   agree with it or not, as in a single take a reading that nothing backs does not stop one
//   that is backed;
// - uncertain: no copy votes, but some are of an accepted length: the bytes are those of the
//   one that most takes hold, of two held as often the first take named's. However many takes
//   agree on it, a copy that none of them backs stays uncertain;
// - conflict: voting copies that differ, with no majority and no group of equal ones larger
//   than every other: the bytes are those of the first take named among the largest groups;
// - rejected: no copy of an accepted length: the bytes are those of the longest copy, of two as
//   long the first take named's, however many takes agree on it.
using Verdict = RecordStatus;

struct MergedRecord {
  // What the image holds for this record.
  std::vector<std::uint8_t> bytes;
  Verdict verdict = Verdict::rejected;
  // Takes whose copy equals `bytes`.
  std::size_t agree = 0;
  // The copy used, as its take and its first record. Among equal copies, the first take
  // named; for a majority, the voting copy equal to it if there is one, else the first take
  // named with a voting copy of that length.
  std::size_t take = 0, record = 0;
  // For each take, its records that make its copy: none when the take lost this record, two or
  // more when a dropout split it.
  std::vector<std::vector<std::size_t>> copies;
};

// A set of takes that matching records tie together, and what its merge backs.
struct TakeGroup {
  // In the order given; none without records.
  std::vector<std::size_t> takes;
  // Records of its merge that are backed, and of those the ones verified.
  std::size_t backed = 0, verified = 0;
};

struct Merge {
  // In tape order; the image is their bytes one after another.
  std::vector<MergedRecord> records;
  // Takes left out, in the order given: those outside the set of matching takes kept, such as
  // a take of another tape. A take without records is never left out: it has nothing to leave
  // out.
  std::vector<std::size_t> left_out;
  // Where the takes with records fall into more than one set: every set, the one kept first and
  // the others after it, best first. The set kept is the one whose merge backs the most
  // records, then verifies the most, then has the most takes; where all that is equal, the one
  // whose takes' names and records come first in an order of their own, so that the image never
  // depends on the order of the takes. Only of sets alike in names and records, which give the
  // same image, is the first given kept.
  std::vector<TakeGroup> groups;
};

// Records match when at least half the bytes of the shorter line up with the other, allowing
// for bytes lost or gained and for pieces. Two takes are tied by a match in which the first
// bytes of at least half the runs of equal bytes in the shorter line up too, and of 32 runs at
// least, so that records of zeros or spaces tie nothing. Takes are merged one at a time, the
// take with the most records of an accepted length first, each aligned in order against the
// tape so far: records equal to a record that each side holds once anchor it, and between
// anchors the matches worth most win.
//
// Every record of every take kept appears in the copies of exactly one merged record, and each
// take's records appear there in their order. The result does not depend on the order of the
// takes, except where the first take named decides: which of differing copies a conflict takes,
// which of two copies held as often an uncertain record takes, which copy is named as source,
// and which of two longest copies a rejected record takes.
Merge merge_takes(const std::vector<Take>& takes);

}  // namespace ferrite
