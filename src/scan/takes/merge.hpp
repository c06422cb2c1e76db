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
  // The two ways of preparing the take's samples both gave a record of accepted length here,
  // with different bytes.
  bool uncertain = false;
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
// The verdict on a record of the tape is the status of the merged record, one of:
// - verified: two or more takes agree on the copy byte for byte, more takes than on any other
//   copy;
// - majority: no two copies alike, three or more copies of one accepted length, and at every
//   byte more than half of them agree: the bytes are those majorities;
// - accepted: the only copy of an accepted length;
// - uncertain: the only copy of an accepted length, and uncertain in its take;
// - conflict: copies of accepted length that differ, or two groups of equal copies with as
//   many takes each: the bytes are those of the first take named that holds such a copy;
// - rejected: no copy of an accepted length: the bytes are those of the longest copy.
using Verdict = RecordStatus;

struct MergedRecord {
  // What the image holds for this record.
  std::vector<std::uint8_t> bytes;
  Verdict verdict = Verdict::rejected;
  // Takes whose copy equals `bytes`.
  std::size_t agree = 0;
  // The copy used, as its take and its first record. Among equal copies, the first take
  // named; for a majority, the copy equal to it if there is one, else the first take named
  // with a copy of that length.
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
// which copy is named as source, and which of two longest copies a rejected record takes.
Merge merge_takes(const std::vector<Take>& takes);

}  // namespace ferrite
