// The record map as CSV, and the words and times it and the screen show.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "scan/sweep/scan_record.hpp"

namespace ferrite {

// Each status with the word the lines, the maps, the JSON and the pictures give it, and the
// colour every picture draws it in: one table, in the order the report page lists them.
struct StatusLook {
  RecordStatus status;
  const char* name;
  const char* colour;
};
std::span<const StatusLook> status_looks();

// "accepted", "left out", ...
const char* status_name(RecordStatus status);
// "#1f77b4", ...
const char* colour_of(RecordStatus status);

// m:ss.sss
std::string clock_time(double seconds);

// Header record,start,end,bytes,status,doubt,from; times in seconds with three decimals; doubt
// as OFFSET+COUNT@SECONDS items, one per stretch of doubtful bytes, parted by spaces; from, for
// a record put together from several readings, as READING:OFFSET+COUNT items.
void write_map_csv(std::FILE* out, std::span<const ScanRecord> records);

// The doubt column's items, and the from column's.
std::string doubt_items(const std::vector<Doubt>& doubts);
std::string part_items(const std::vector<Part>& parts);

// "bytes 870 to 874 (2150 to 2154 of the image) at 0:04.302": a stretch of doubtful bytes of a
// record whose first byte is `first` in the image.
std::string doubt_text(const Doubt& doubt, std::uint64_t first);

}  // namespace ferrite
