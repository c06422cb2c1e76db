// Several takes of one tape: each scanned at its own best setting, and merged record by record
// into one image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scan/input/recording.hpp"
#include "scan/sweep/recording_scan.hpp"
#include "scan/takes/merge.hpp"

namespace ferrite {

struct TakeScan {
  std::string path;
  // What was read, its channels handed on to the scan.
  Recording recording;
  Scan scan;

  // The length of its recording.
  double seconds() const { return static_cast<double>(recording.frames) / recording.rate; }
};

struct Takes {
  std::vector<TakeScan> takes;
  Merge merge;
  // For each take, the first take that is the same pass of the tape, or own_pass.
  std::vector<std::size_t> passes;
  // For each take, the record of its map that each of its records in the merge is: a take's
  // echoes are not merged.
  std::vector<std::vector<std::size_t>> in_map;

  // Whether any take decoded a record at all.
  bool any_records() const;
  std::vector<std::uint8_t> image() const;
};

// A record that the recording cuts: it begins this close to the recording's start, or ends this
// close to its end, in seconds, and is of no length a tape holds. A take of part of the tape,
// played again to settle a record in doubt, begins and ends inside the records around it.
inline constexpr double cut_within = 0.1;

// Merges the takes, each scanned: the records the scans give, but an echo or (in a take that
// holds less of the tape than another) a record the recording cuts.
Takes merge_scans(std::vector<TakeScan> scans);

// A take's copy of merged record `r` as one run of bytes, its pieces joined.
std::vector<std::uint8_t> copy_of(const Takes& takes, const MergedRecord& r, std::size_t take);

}  // namespace ferrite
