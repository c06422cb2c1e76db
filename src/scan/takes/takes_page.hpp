// The report page's data for several takes: one row per take along the tape's one time axis,
// the merged records beneath, and the merged records' bytes.
#pragma once

#include "scan/show/json.hpp"
#include "scan/takes/takes.hpp"

namespace ferrite {

Json takes_page_json(const Takes& takes);

}  // namespace ferrite
