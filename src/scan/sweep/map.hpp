// What the record maps show of a record of the tape: its bytes, its status, the stretches of
// them in doubt, and the readings they were put together from.
#pragma once

#include <cstdint>
#include <string>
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

// Bytes of a record put together from several readings that one of them gave.
struct Part {
  // In the record.
  std::uint64_t offset = 0, count = 0;
  // The reading: "restored" (the restored samples), "border 74" (of the samples as they are),
  // or a take's name.
  std::string reading;

  bool operator==(const Part&) const = default;
};

// The parts of `count` bytes, where `reading_of(b)` names the reading byte b came from.
template <class ReadingOf>
std::vector<Part> parts_of(std::uint64_t count, ReadingOf reading_of) {
  std::vector<Part> parts;
  for (std::uint64_t b = 0; b < count; ++b) {
    std::string reading = reading_of(b);
    if (!parts.empty() && parts.back().reading == reading) {
      ++parts.back().count;
    } else {
      parts.push_back({b, 1, std::move(reading)});
    }
  }
  if (parts.size() == 1) parts.clear();
  return parts;
}

// A record of the tape as every output shows it, whether one recording gives it (ScanRecord)
// or the merge of several takes (MergedRecord): the bytes the image holds for it, its status,
// the stretches of those bytes in doubt, and which reading gave which where it was put
// together from several.
struct TapeRecord {
  std::vector<std::uint8_t> bytes;
  RecordStatus status = RecordStatus::rejected;
  std::vector<Doubt> doubts;
  std::vector<Part> parts;
};

}  // namespace ferrite
