// The record map: where each record lies in the recording, its bytes and its status.
#pragma once

#include <cstdint>

namespace ferrite {

// uncertain: of an accepted length, but another decode just as good gives other bytes.
enum class RecordStatus { accepted, rejected, uncertain };

struct MapEntry {
  // Seconds from the start of the recording: its first start cell, the end of its last frame.
  double start, end;
  std::uint64_t bytes;
  RecordStatus status;
};

}  // namespace ferrite
