// The pictures ferrite-scan draws: the tape over time (its level, its speed, its records and
// the damage in them), the records read at each border beneath it; and the takes of one tape
// along one time axis.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "scan/pipeline/scan.hpp"
#include "scan/sweep/choose.hpp"
#include "scan/sweep/envelope.hpp"
#include "scan/sweep/status.hpp"

namespace ferrite {

// A record along the tape: its time span in seconds and its status, which gives its colour.
struct Mark {
  double start, end;
  RecordStatus status;
  // The number of the record of the map it is (a part of), from 1, shown beneath it; 0: none.
  std::size_t number;
};

// A stretch to point out along the tape, in seconds: damage the signal shows ("dropout",
// "noise", "click") or doubtful bytes of a record ("doubtful bytes").
struct Spot {
  double start, end;
  std::string what;
};

// The spots of damage found in a record and of its doubtful bytes, at their times in the
// recording.
Spot spot_of(const Damage& damage);
Spot spot_of(const Doubt& doubt);

// One row of records along the tape's time axis.
struct Strip {
  std::string label;
  std::vector<Mark> marks;
  std::vector<Spot> spots;
};

// The recording along its time: its level, the tape's speed, its records and what is wrong in
// them.
struct Timeline {
  double seconds = 0;
  Envelope envelope;
  // The speed against the nominal, one value per `speed_block` seconds; empty when unmeasured.
  std::vector<float> speeds;
  double speed_block = 1;
  Strip records;
};

// One signal swept: its records against the border, and its histogram beneath.
struct Panel {
  std::string title;
  const Sweep* sweep;
  // Where this signal's setting is the one chosen.
  std::optional<Choice> choice;
  // The histogram of the values as read with the chosen setting, which is inverted: 255 - s.
  bool inverted = false;
};

// The timeline first, then for each panel the records found against the border for both
// polarities on a log scale, with the histogram of the sample values beneath on the same axis
// and the chosen border marked.
void write_svg(std::FILE* out, const std::string& title, const Timeline& timeline,
               const std::vector<Panel>& panels);

// The scan of one recording: its timeline, the chosen signal (the first where none is), and
// where that is the restored samples, the samples as they are too, which still show the
// recording.
void write_scan_svg(std::FILE* out, const std::string& path, const Scan& scan, double seconds);

// Two copies of one record in different strips, to be joined by a line; a strip numbered one
// past the takes is the merged row.
struct Join {
  std::size_t strip_a, mark_a, strip_b, mark_b;
};

// One strip per take, each record in the colour of its own take's reading, all along the one
// time axis of the tape (`seconds` long), with the merged tape in a row of its own beneath and
// the copies of each record joined.
void write_takes_svg(std::FILE* out, double seconds, const std::vector<Strip>& takes,
                     const Strip& merged, const std::vector<Join>& joins);

}  // namespace ferrite
