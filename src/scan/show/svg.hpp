// The pictures ferrite-scan draws: the sweep against the border, and the records along the
// recording's time axis.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "scan/sweep/choose.hpp"
#include "scan/sweep/scan.hpp"
#include "scan/sweep/status.hpp"

namespace ferrite {

// A record along a recording: its time span in seconds and its status, which gives its colour.
struct Mark {
  double start, end;
  RecordStatus status;
  // The number of the record of the map it is (a part of), from 1, shown beneath it; 0: none.
  std::size_t number;
};

// One recording's records along its time axis.
struct Strip {
  std::string label;
  double seconds;
  std::vector<Mark> marks;
};

// One signal swept: its records against the border, and its histogram beneath.
struct Panel {
  std::string title;
  const Sweep* sweep;
  // Where this signal's setting is the one chosen.
  std::optional<Choice> choice;
};

// For each panel, records accepted and rejected against the border for both polarities, on a
// log scale, with the histogram of the sample values beneath on the same axis and the chosen
// border marked; the map of the records beneath them all.
void write_svg(std::FILE* out, const std::string& title, const std::vector<Panel>& panels,
               const Strip& map);

// The scan of one recording: the chosen signal, or the first where none is, and where that is
// the restored samples, the samples as they are too, which still show the recording; the map
// along its `seconds`.
void write_scan_svg(std::FILE* out, const std::string& path, const Scan& scan, double seconds);

// Two copies of one record in different strips, to be joined by a line.
struct Join {
  std::size_t strip_a, mark_a, strip_b, mark_b;
};

// One strip per take, each along its own time axis, with the copies of each record joined.
void write_takes_svg(std::FILE* out, const std::vector<Strip>& strips,
                     const std::vector<Join>& joins);

}  // namespace ferrite
