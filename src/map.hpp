// The record map: where each record lies in the recording, its bytes and its status, as lines
// for the screen and as CSV.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ferrite {

// uncertain: of an accepted length, but another decode just as good gives other bytes.
enum class RecordStatus { accepted, rejected, uncertain };

const char* status_name(RecordStatus status);

struct MapEntry {
  // Seconds from the start of the recording: its first start cell, the end of its last frame.
  double start, end;
  std::uint64_t bytes;
  RecordStatus status;
};

// m:ss.sss
std::string clock_time(double seconds);

void print_map(std::FILE* out, const std::vector<MapEntry>& map);

// Header record,start,end,bytes,status; times in seconds with three decimals.
void write_map_csv(std::FILE* out, const std::vector<MapEntry>& map);

}  // namespace ferrite
