// The report page's data for several takes: one row per take along the tape's one time axis,
// the merged records beneath, and the merged records' bytes.
#pragma once

#include <span>
#include <vector>

#include "scan/show/json.hpp"
#include "scan/show/report_page.hpp"
#include "scan/takes/takes.hpp"

namespace ferrite {

// What the page keeps of a take while its samples are there: the samples around its doubtful
// bytes and at each record's start, and its records of lengths the format does not allow, kept
// whole: the pieces of a record that a dropout split show what the take has there.
struct KeptForPage {
  Waveforms waveforms;
  std::vector<KeptRecord> pieces;
};
KeptForPage kept_for_page(const Scan& scan);

// `for_page`: for each take, what the page kept of it.
Json takes_page_json(const Takes& takes, std::span<const KeptForPage> for_page);

}  // namespace ferrite
