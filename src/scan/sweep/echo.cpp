/*
 * Marks the records that are faint early copies of a later one, comparing each with those that
 * start 0.5 to 3 seconds after it.
 */
#include "scan/sweep/echo.hpp"

#include <algorithm>

namespace ferrite {

std::vector<bool> find_echoes(const std::vector<EchoCandidate>& records) {
  std::vector<bool> echo(records.size(), false);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const EchoCandidate& e = records[i];
    std::vector<double> others;
    for (std::size_t j = 0; j < records.size(); ++j) {
      if (j != i) others.push_back(records[j].level);
    }
    if (others.empty()) continue;
    // With an even count this is the upper of the two middle levels: others at 40 and 100 give
    // 100.
    const auto middle = others.begin() + static_cast<std::ptrdiff_t>(others.size() / 2);
    std::nth_element(others.begin(), middle, others.end());
    const double level = *middle;
    for (std::size_t j = i + 1; j < records.size(); ++j) {
      const EchoCandidate& r = records[j];
      const double before = r.start - e.start;
      // Relies on the records being in order of start: those after this one lie no nearer.
      if (before > echo_latest) break;
      if (before < echo_earliest || r.bytes.size() != e.bytes.size() || e.bytes.empty() ||
          e.level >= echo_level_share * level) {
        continue;
      }
      std::size_t alike = 0;
      for (std::size_t b = 0; b < e.bytes.size(); ++b) alike += e.bytes[b] == r.bytes[b];
      // Of 20 bytes, 17 alike are too few and 19 are enough.
      if (static_cast<double>(alike) >= echo_alike_share * static_cast<double>(e.bytes.size())) {
        echo[i] = true;
        break;
      }
    }
  }
  return echo;
}

}  // namespace ferrite
