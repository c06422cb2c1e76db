// Several takes of one tape, every step in turn: each read and scanned at once, then merged.
#pragma once

#include <string>
#include <vector>

#include "scan/show/takes_page.hpp"
#include "scan/takes/takes.hpp"

namespace ferrite {

// Reads, scans and merges every take; throws RecordingError for the first that can't be read.
// With `for_page`, keeps there for each take what the report page shows of its samples before
// they go.
Takes scan_takes(const std::vector<std::string>& paths, const Progress& progress,
                 std::vector<KeptForPage>* for_page = nullptr);

}  // namespace ferrite
