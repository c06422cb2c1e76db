// The end of every run that finds records: what to do next where the image can't be fully
// trusted, the files written, and the verdict: what the records are, whether an image was written
// and where.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "scan/sweep/status.hpp"

namespace ferrite {

// A file written beside the image, as "Map" and its path.
struct WrittenFile {
  std::string what, path;
};

struct VerdictLine {
  // Of every record of the map, in order, numbered as its rows are: an echo among them is no
  // record of the tape, and is counted apart.
  std::vector<RecordStatus> statuses;
  // The statuses are the merge's, of several takes.
  bool takes = false;
  // The recording, or a take, after which the files to suggest are named.
  std::string recording;
  // As given with -o and --svg; empty when not.
  std::string image, svg;
  std::uint64_t bytes = 0;
  // Takes of another tape, which the image leaves out.
  std::vector<std::string> left_out;
  // Written besides the image, each named on a line of its own.
  std::vector<WrittenFile> written;
};

// Every record accepted or verified: an image that stands on its records.
bool all_backed(const std::vector<RecordStatus>& statuses);

// The status the run ends with: 0 when every record is backed and no take was left out, else 3.
int verdict_status(const VerdictLine& line);

// What to do next (where anything is to be settled), the files written, then the verdict, each
// fitted to the screen; the verdict is the last paragraph of the output.
void print_verdict_line(std::FILE* out, const VerdictLine& line);

}  // namespace ferrite
