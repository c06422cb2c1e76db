// Several takes of one tape, every step in turn: each read and scanned at once, then merged.
#pragma once

#include <string>
#include <vector>

#include "scan/show/report_page.hpp"
#include "scan/takes/takes.hpp"

namespace ferrite {

// Reads, scans and merges every take; throws RecordingError for the first that can't be read.
// With `waveforms`, keeps there for each take the samples around its doubtful bytes for the
// report page before its samples go.
Takes scan_takes(const std::vector<std::string>& paths, const Progress& progress,
                 std::vector<Waveforms>* waveforms = nullptr);

}  // namespace ferrite
