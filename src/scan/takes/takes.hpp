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

namespace ferrite {

struct TakeScan {
  std::string path;
  // What was read, its channels handed on to the scan.
  Recording recording;
  Scan scan;
  // The samples around its doubtful bytes, where kept for the report page: its samples
  // themselves are gone once it is scanned.
  Waveforms waveforms;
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
  Strip merged;
  std::vector<Join> joins;
};
TakesPicture picture_of(const Takes& takes);

}  // namespace ferrite
