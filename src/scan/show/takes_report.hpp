// What ferrite-scan prints about several takes of one tape: a line or two for each take, which
// tape the image follows where they are of more than one, a row for each record of the tape
// with where its doubt lies, what to do next and the verdict.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "scan/pipeline/scan.hpp"
#include "scan/show/verdict_line.hpp"

namespace ferrite {

struct TakeSummary {
  std::string path;
  // As what_was_read gives it.
  std::string read;
  const Scan* scan = nullptr;
};

// Where the takes are of more than one tape: the set of takes the image follows, the best of the
// others, and what tells them apart.
struct TapeChoice {
  std::vector<std::string> kept, next, left_out;
  std::size_t kept_backed = 0, next_backed = 0, kept_verified = 0, next_verified = 0;
  std::size_t kept_takes = 0, next_takes = 0;
};

struct MergedRow {
  std::uint64_t bytes = 0;
  RecordStatus status = RecordStatus::rejected;
  // Takes whose copy is the image's.
  std::size_t agree = 0;
  // The copy used: its take, counting from 0, and where it starts in that take.
  std::size_t take = 0;
  double start = 0;
  // Where its doubt lies, a line each; one that begins with spaces goes under the one before.
  std::vector<std::string> doubts;
};

// A piece of a record at either end of a take that its recording cut: left out of the merge.
struct CutPiece {
  std::size_t take = 0;
  // At the take's beginning, else at its end.
  bool begins = false;
  std::uint64_t bytes = 0;
  double start = 0;
};

struct TakesSummary {
  std::vector<TakeSummary> takes;
  // Takes that are the same pass of the tape as an earlier one: the take, and that one.
  std::vector<std::pair<std::size_t, std::size_t>> same_pass;
  std::vector<CutPiece> cut_pieces;
  std::vector<TapeChoice> choice;  // one, or none where the takes are of one tape
  std::vector<MergedRow> records;
  VerdictLine verdict;
};

void print_takes(std::FILE* out, const TakesSummary& summary, bool verbose);

}  // namespace ferrite
