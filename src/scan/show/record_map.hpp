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

// Header record,start,end,bytes,status; times in seconds with three decimals.
void write_map_csv(std::FILE* out, const std::vector<MapEntry>& map);

}  // namespace ferrite
