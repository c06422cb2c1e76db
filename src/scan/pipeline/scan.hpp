// The scan of one recording, every step in turn: every channel, as it is and restored, swept;
// the best setting chosen; and the recording decoded at it into its records, each judged.
#pragma once

#include <cstddef>

#include "scan/input/recording.hpp"
#include "scan/sweep/recording_scan.hpp"
#include "scan/sweep/sweep.hpp"

namespace ferrite {

// Takes the channels of `recording` (which is left without them); those its reader left out are
// not swept, and are listed as left out. The sweeps run on `cores`
// threads (0: as many as the machine has) and decode `borders`: either way the scan is the same.
Scan scan(Recording&& recording, const Progress& progress, std::size_t cores = 0,
          Borders borders = Borders::as_needed);

}  // namespace ferrite
