// The record map as CSV, and the words and times it and the screen show.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "scan/sweep/map.hpp"

namespace ferrite {

// The word the map, the merge's table and the pictures give a status: "accepted", "left out", ...
const char* status_name(RecordStatus status);

// m:ss.sss
std::string clock_time(double seconds);

// Header record,start,end,bytes,status,doubt,from; times in seconds with three decimals; doubt
// as OFFSET+COUNT@SECONDS items, one per stretch of doubtful bytes, parted by spaces; from, for
// a record put together from several readings, as READING:OFFSET+COUNT items.
void write_map_csv(std::FILE* out, const std::vector<MapEntry>& map);

// The doubt column's items, and the from column's.
std::string doubt_items(const std::vector<Doubt>& doubts);
std::string part_items(const std::vector<Part>& parts);

// "bytes 870 to 874 (2150 to 2154 of the image) at 0:04.302": a stretch of doubtful bytes of a
// record whose first byte is `first` in the image.
std::string doubt_text(const Doubt& doubt, std::uint64_t first);

}  // namespace ferrite
