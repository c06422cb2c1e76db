/*
 * Ranks the readings of one record by what backs them, then looks for rivals close enough to the
 * best to leave it unsettled.
 */
#include "scan/sweep/evidence.hpp"

namespace ferrite {

namespace {

bool nearly_as_well(const WeighedReading& other, const WeighedReading& best) {
  if (best.firm()) return other.firm() && other.margin >= best.margin - rival_margin;
  // Reached only when the best is not firm: one 80 borders wide can have a rival at 40, not at 39.
  return other.wide() && rival_plateau_share * other.width() >= best.width();
}

}  // namespace

bool backed_better(const WeighedReading& a, const WeighedReading& b) {
  if (a.firm() != b.firm()) return a.firm();
  if (a.firm() && a.margin != b.margin) return a.margin > b.margin;
  if (a.width() != b.width()) return a.width() > b.width();
  if (a.restored != b.restored) return a.restored;
  return a.margin > b.margin;
}

Judgement judge(std::span<const WeighedReading> readings) {
  Judgement judgement;
  for (std::size_t i = 1; i < readings.size(); ++i) {
    // A tie keeps the earlier reading. The first starts as best, so the list must not be empty.
    if (backed_better(readings[i], readings[judgement.best])) judgement.best = i;
  }
  const WeighedReading& best = readings[judgement.best];
  for (std::size_t i = 0; i < readings.size(); ++i) {
    if (i != judgement.best && nearly_as_well(readings[i], best)) judgement.rivals.push_back(i);
  }
  judgement.stands = best.backed() && judgement.rivals.empty();
  return judgement;
}

}  // namespace ferrite
