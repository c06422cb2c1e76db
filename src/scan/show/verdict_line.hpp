// The last line of every run that finds records: what the records are, whether an image was
// written and where, and what to do next where the image can't be fully trusted.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "scan/sweep/status.hpp"

namespace ferrite {

struct VerdictLine {
  // Of every record of the tape, in order.
  std::vector<RecordStatus> statuses;
  // The statuses are the merge's, of several takes.
  bool takes = false;
  // The recording, or a take, after which the files to suggest are named.
  std::string recording;
  // As given with -o and --svg; empty when not.
  std::string image, svg;
  std::uint64_t bytes = 0;
};

// Every record accepted or verified: an image that stands on its records, status 0.
bool all_backed(const std::vector<RecordStatus>& statuses);

void print_verdict_line(std::FILE* out, const VerdictLine& line);

}  // namespace ferrite
