// The record map: where each record lies in the recording, its bytes and its status.
#pragma once

#include <cstdint>
#include <vector>

#include "scan/sweep/status.hpp"

namespace ferrite {

// Bytes of a record that nothing backs well enough, one after another.
struct Doubt {
  // In the record.
  std::uint64_t offset = 0, count = 0;
  // Seconds into the recording where the first of them begins.
  double seconds = 0;

  bool operator==(const Doubt&) const = default;
};

struct MapEntry {
  // Seconds from the start of the recording: its first start cell, the end of its last frame.
  double start, end;
  std::uint64_t bytes;
  // Accepted, rejected, uncertain or an echo.
  RecordStatus status;
  // Where an uncertain record's doubt lies.
  std::vector<Doubt> doubts = {};
};

}  // namespace ferrite
