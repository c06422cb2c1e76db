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

#include "scan/sweep/map.hpp"
#include "scan/sweep/status.hpp"

namespace ferrite {

struct TakeRecord {
  std::vector<std::uint8_t> bytes;
  // Seconds in the take's recording.
  double start = 0, end = 0;
  // The take on its own called this record accepted: it backs every byte.
  bool backed = false;
  // For each byte, whether the take on its own backs it; empty where `backed` says it of all.
  std::vector<bool> firm = {};

  bool backs(std::size_t byte) const { return firm.empty() ? backed : firm[byte]; }
};

// A take that stands alone: no other take is the same pass of the tape.
inline constexpr std::size_t own_pass = static_cast<std::size_t>(-1);

struct Take {
  // As the user gave it.
  std::string name;
  std::vector<TakeRecord> records;
  // The first take (by its place among those given) that is the same pass of the tape as this
  // one: a copy of one recording, or one converted from another, agrees with it far more
  // closely than two passes ever do, and proves nothing that it does not. own_pass: none.
  std::size_t pass = own_pass;
};

// A take's copy of a record of the tape is its records matched to it, one after another: one
// record, or the pieces of a record that a dropout split. Only a copy of one record can be of
// an accepted length: a take that saw a gap inside a record did not read it whole.
//
// A copy votes byte by byte, and only where its take backs the byte: a copy of one record, of
// an accepted length, at a byte that its take on its own found backed. Takes differ in their
// noise but share what the deck and the program do to every pass, so copies that agree prove
// nothing unless each is backed on its own; takes of one pass (the same recording twice, or one
// converted from another) count as one; and a record of a length that is not accepted is never
// good however many takes read it the same way. The voting copies of the length that most
// passes vote with give each byte the value they back there.
//
// The verdict on a record of the tape is the status of the merged record, one of:
// - verified: at every byte, two or more passes back one value and none backs another;
// - accepted: at every byte one value is backed and no other, by one pass at some byte;
// - conflict: passes back different values at some byte, or voting copies of another length
//   backed at every byte: the bytes are those backed best at each byte, of two as well the
//   first take named's;
// - uncertain: some byte backed by no pass, or no copy votes but some are of an accepted
//   length: where no copy votes, the bytes are those of the one that most takes hold, of two
//   held as often the first take named's. However many takes agree on it, a copy that none of
//   them backs stays uncertain;
// - rejected: no copy of an accepted length: the bytes are those of the longest copy, of two as
//   long the first take named's, however many takes agree on it.
using Verdict = RecordStatus;

// Its bytes are what the image holds for this record; its status, the verdict; its doubts, the
// bytes that no take backs, or that takes back with different values, at their times in the
// first take named that holds the record in one piece; where the bytes were put together from
// more than one copy, its parts say which take gave which.
struct MergedRecord : TapeRecord {
  // Takes whose copy equals `bytes`.
  std::size_t agree = 0;
  // The copy used, as its take and its first record: the first take named among the voting
  // copies equal to `bytes`, else among those that give most of its bytes.
  std::size_t take = 0, record = 0;
  // Whether the bytes were put together from more than one copy.
  bool mended = false;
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
