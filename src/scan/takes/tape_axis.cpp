/*
 * Keeps knots strictly rising in both times, which lets the lookup search by take time and divide
 * by the spacing between knots.
 */
#include "scan/takes/tape_axis.hpp"

#include <algorithm>

namespace ferrite {

void TapeAxis::add(double take, double tape) {
  if (!knots_.empty() && (take <= knots_.back().take || tape <= knots_.back().tape)) return;
  knots_.push_back({take, tape});
}

double TapeAxis::operator()(double take) const {
  if (knots_.empty()) return take;
  if (take <= knots_.front().take) return take - knots_.front().take + knots_.front().tape;
  if (take >= knots_.back().take) return take - knots_.back().take + knots_.back().tape;
  // The ends returned above, so a knot lies on either side: between (10, 12) and (20, 24), 15 maps
  // to 18.
  const auto after = std::ranges::upper_bound(knots_, take, {}, &Knot::take);
  const Knot &a = after[-1], &b = *after;
  return a.tape + (take - a.take) * (b.tape - a.tape) / (b.take - a.take);
}

}  // namespace ferrite
