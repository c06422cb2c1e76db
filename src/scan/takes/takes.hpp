// Several takes of one tape: each scanned at its own best setting, all at once, and merged
// record by record into one image.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "scan/pipeline/scan.hpp"
#include "scan/show/report_page.hpp"
#include "scan/show/svg.hpp"
#include "scan/show/takes_report.hpp"
#include "scan/takes/merge.hpp"
#include "scan/takes/tape_axis.hpp"

namespace ferrite {

struct TakeScan {
  std::string path;
  // What was read, its channels handed on to the scan.
  Recording recording;
  Scan scan;
  // The samples around its doubtful bytes, where kept for the report page: its samples
  // themselves are gone once it is scanned.
  Waveforms waveforms;
  // Its records of lengths the format does not allow, kept whole for the report page: the
  // pieces of a record that a dropout split show what the take has there.
  std::vector<KeptRecord> pieces;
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

// Reads and scans every take at once, keeping the waveforms around each take's doubtful bytes
// when asked; throws RecordingError for the first that can't be read.
Takes scan_takes(const std::vector<std::string>& paths, const Progress& progress,
                 bool keep_waveforms = false);

// What the screen shows of the takes (show/takes_report.hpp prints it); the paths as given with
// -o and --svg, empty when not.
TakesSummary summary_of(const Takes& takes, const std::string& image_path,
                        const std::string& svg_path);

// Header record,bytes,status,agree,source; source as FILE@SECONDS.
void write_takes_csv(std::FILE* out, const Takes& takes);

// The picture of the takes: one strip per take, each record in the colour of its own take's
// reading and numbered as the tape's record it is a copy of, with the damage its take shows;
// the merged tape beneath; all along the time axis of the first take the image follows.
struct TakesPicture {
  double seconds = 0;
  std::vector<Strip> takes;
  // For each take, its times mapped onto the axis, which begins `first` seconds before 0.
  std::vector<TapeAxis> axes;
  double first = 0;
  double on_axis(std::size_t take, double seconds) const { return axes[take](seconds) - first; }
  Strip merged;
  std::vector<Join> joins;
};
TakesPicture picture_of(const Takes& takes);

}  // namespace ferrite
