// The picture of the takes: one strip per take, each record in the colour of its own take's
// reading and numbered as the tape's record it is a copy of, with the damage its take shows;
// the merged tape beneath; all along the time axis of the first take the image follows.
#pragma once

#include <vector>

#include "scan/show/svg.hpp"
#include "scan/takes/takes.hpp"

namespace ferrite {

struct TakesPicture {
  double seconds = 0;
  std::vector<Strip> takes;
  Strip merged;
  std::vector<Join> joins;
};
TakesPicture picture_of(const Takes& takes);

}  // namespace ferrite
