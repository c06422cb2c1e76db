// The picture of the takes: one strip per take, each record in the colour of its own take's
// reading and numbered as the tape's record it is a copy of, with the damage its take shows;
// the merged tape beneath; all along the time axis of the first take the image follows.
#pragma once

#include <cstddef>
#include <vector>

#include "scan/show/svg.hpp"
#include "scan/takes/takes.hpp"
#include "scan/takes/tape_axis.hpp"

namespace ferrite {

struct TakesPicture {
  double seconds = 0;
  std::vector<Strip> takes;
  // For each take, its times mapped onto the axis, which begins `first` seconds before 0.
  std::vector<TapeAxis> axes;
  double first = 0;
  double on_axis(std::size_t take, double seconds) const { return axes[take](seconds) - first; }
  Strip merged;
  std::vector<Join> joins;
};
TakesPicture picture_of(const Takes& takes);

}  // namespace ferrite
