// The record map: where each record lies in the recording, its bytes and its status.
#pragma once

#include <cstdint>

#include "scan/sweep/status.hpp"

namespace ferrite {

struct MapEntry {
  // Seconds from the start of the recording: its first start cell, the end of its last frame.
  double start, end;
  std::uint64_t bytes;
  // Accepted, rejected or uncertain.
  RecordStatus status;
};

}  // namespace ferrite
