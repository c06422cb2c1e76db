#include "scan/show/record_map.hpp"

#include <cinttypes>
#include <cmath>

namespace ferrite {

const char* status_name(RecordStatus status) {
  switch (status) {
    case RecordStatus::accepted:
      return "accepted";
    case RecordStatus::uncertain:
      return "uncertain";
    case RecordStatus::verified:
      return "verified";
    case RecordStatus::majority:
      return "majority";
    case RecordStatus::conflict:
      return "conflict";
    case RecordStatus::left_out:
      return "left out";
    case RecordStatus::rejected:
      break;
  }
  return "rejected";
}

std::string clock_time(double seconds) {
  const auto millis = static_cast<std::uint64_t>(std::llround(seconds * 1000));
  char text[40];
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ".%03" PRIu64, millis / 60000,
                millis / 1000 % 60, millis % 1000);
  return text;
}

void write_map_csv(std::FILE* out, const std::vector<MapEntry>& map) {
  std::fprintf(out, "record,start,end,bytes,status\n");
  for (std::size_t i = 0; i < map.size(); ++i) {
    const MapEntry& e = map[i];
    std::fprintf(out, "%zu,%.3f,%.3f,%" PRIu64 ",%s\n", i + 1, e.start, e.end, e.bytes,
                 status_name(e.status));
  }
}

}  // namespace ferrite
