// The report page's data for several takes: one row per take along the tape's one time axis,
// the merged records beneath, and the merged records' bytes.
#pragma once

#include <span>

#include "scan/show/json.hpp"
#include "scan/show/report_page.hpp"
#include "scan/takes/takes.hpp"

namespace ferrite {

// `kept`: for each take, the samples kept around its doubtful bytes.
Json takes_page_json(const Takes& takes, std::span<const Waveforms> kept);

}  // namespace ferrite
