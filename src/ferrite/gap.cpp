/*
 * Formats each gap report as one line, worded by the record's length.
 */
#include "ferrite/gap.hpp"

#include <cinttypes>

namespace ferrite {

void GapPrinter::operator()(const Gap& gap) const {
  // An empty record passes too, as 0 % 1280 is 0; 1300 leaves 20 and fails.
  if (accepted(gap.length)) {
    std::fprintf(out, "%" PRIu64 "\n", gap.total);
  } else {
    std::fprintf(out, "%" PRIu64 " Error in block %" PRIu64 " - %" PRIu64 " bytes\n", gap.total,
                 gap.block, gap.length);
  }
}

}  // namespace ferrite
