// The pictures ferrite-scan draws: the sweep against the border, and the records along the
// recording's time axis.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "scan/sweep/choose.hpp"
#include "scan/sweep/status.hpp"

namespace ferrite {

// A record along a recording: its time span in seconds and its status, which gives its colour.
struct Mark {
  double start, end;
  RecordStatus status;
};

// One recording's records along its time axis.
struct Strip {
  std::string label;
  double seconds;
  std::vector<Mark> marks;
};

// Records accepted and rejected against the border for both polarities, the histogram of the
// sample values beneath on the same axis with the chosen border marked, and the map of the
// records beneath that.
void write_svg(std::FILE* out, const std::string& title, const Sweep& sweep,
               const std::optional<Choice>& choice, const Strip& map);

// Two copies of one record in different strips, to be joined by a line.
struct Join {
  std::size_t strip_a, mark_a, strip_b, mark_b;
};

// One strip per take, each along its own time axis, with the copies of each record joined.
void write_takes_svg(std::FILE* out, const std::vector<Strip>& strips,
                     const std::vector<Join>& joins);

}  // namespace ferrite
